// Writes one synthetic Level 1B orbit file:
//   l1b_writer OUT [gac|lac|frac] [version 2|3|5] [lines] [archive]
//   l1b_writer OUT pod-gac|pod-lac|pod-hrpt [spacecraft id] [lines]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "l1b_writer/L1bWriter.hpp"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: l1b_writer OUT [gac|lac|frac] [version] [lines] [archive] | OUT pod-gac|pod-lac|pod-hrpt [id] [lines]\n");
        // Exit status is 2 for a missing output path, 1 when the file cannot be written and 0
        // otherwise.
        return 2;
    }
    // Any second argument that starts with pod- selects the POD layout. An unrecognised pod- kind
    // falls back to GAC.
    if (argc > 2 && std::string(argv[2]).rfind("pod-", 0) == 0) {
        const std::string k = argv[2];
        l1b_writer::PodOrbit p;
        p.kind = k == "pod-lac" ? l1b_writer::PodKind::LAC
                 : k == "pod-hrpt" ? l1b_writer::PodKind::HRPT
                                   : l1b_writer::PodKind::GAC;
        // atoi gives 0 for text that is not a number, and that 0 is stored as it stands.
        if (argc > 3) p.spacecraftId = std::atoi(argv[3]);
        if (argc > 4) p.lines = std::atoi(argv[4]);
        if (!l1b_writer::write_pod_orbit(argv[1], p)) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    l1b_writer::Orbit o;
    if (argc > 2) {
        const std::string k = argv[2];
        // Any kind other than lac or frac writes GAC.
        o.kind = k == "lac" ? l1b_writer::Kind::LAC : k == "frac" ? l1b_writer::Kind::FRAC : l1b_writer::Kind::GAC;
    }
    if (argc > 3) o.version = std::atoi(argv[3]);
    if (argc > 4) o.lines = std::atoi(argv[4]);
    // Only the exact word archive turns the archive header on.
    if (argc > 5) o.archiveHeader = std::string(argv[5]) == "archive";
    // Channel 3A is reported on every fourth line, the lines with line % 4 == 0.
    o.channel3A = [](int line) { return line % 4 == 0; };
    if (!l1b_writer::write_orbit(argv[1], o)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
