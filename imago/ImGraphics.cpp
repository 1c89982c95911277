#include "imago/ImGraphics.hpp"

#include <cstdint>
#include <cstdlib>

#include "imago/ImUserCommon.hpp"

namespace ImGraphics {

void M0GraphicsCleanPosUC()
{
    ImUserCommon::M0uclock(kPoolIdWord, 1);
    const std::int32_t id = ImUserCommon::Imluc(kPoolIdWord);
    if (std::getenv("M0ENV_MEMMAP") == nullptr && id >= 0) {
        ImUserCommon::M0shmctl(id);
        ImUserCommon::Impuc(-1, kPoolIdWord);
    }
    ImUserCommon::M0ucunlock(kPoolIdWord);
}

}  // namespace ImGraphics
