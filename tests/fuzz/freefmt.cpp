// The free-format reader: every kind of target (integers of both sizes, reals,
// logicals, texts, arrays, whole lines) read from one file until its end, and each line
// parsed again on its own.
#include <array>
#include <span>

#include "common/HeskFreeFormat.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace ff = hesk::freefmt;
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("input.txt");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    hesk_fuzz::run_reader([&] {
        ff::Reader in(path);
        std::int32_t i = 0;
        std::int16_t h = 0;
        float f = 0.0f;
        double d = 0.0;
        bool b = false;
        std::string text, line;
        std::array<std::int32_t, 3> iv{};
        std::array<float, 4> fv{};
        std::array<double, 2> dv{};
        // A bounded number of reads: a read takes at least one line.
        for (int k = 0; k < 64 && !in.eof(); ++k) {
            ff::Status st = ff::Status::Ok;
            switch (k % 7) {
            case 0: st = in.read({&i, &h}); break;
            case 1: st = in.read({&f, &d, &b}); break;
            case 2: st = in.read({ff::Text{&text, 20}, std::span<std::int32_t>(iv)}); break;
            case 3: st = in.read({std::span<float>(fv), std::span<double>(dv)}); break;
            case 4: st = in.read_line(line, 80); break;
            case 5: st = in.read({}); break;
            default: st = in.read({ff::Text{&text, 256}, &i}); break;
            }
            if (st == ff::Status::Error) (void)in.failure_text("an item");
            (void)ff::parse(line, {&i, &f, ff::Text{&text, 8}, &b});
        }
        (void)ff::env_reference_name(line);
        // The job file's stopping read of the whole file's first line.
        ff::Reader again(path);
        again.read_or_stop({ff::Text{&text, 256}}, "the first word");
    });
    return 0;
}
