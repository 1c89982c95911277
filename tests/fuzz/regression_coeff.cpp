// The regression coefficient file "SST_REG_COEFF.ASC", read as the run reads it when a
// job asks for the regression method "MSG2" (VOND_RetrieveST::init_st_retrieval).
#include "VOND/VOND_RetrieveST.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("SST_REG_COEFF.ASC"), hesk_fuzz::as_text(data, size));
    VOND_RetrieveST::Retrieval r;
    const VOND_RetrieveST::ChannelList none{};
    hesk_fuzz::run_reader([&] {
        VOND_RetrieveST::init_st_retrieval(r, dir.slash(), "MSG2", 0, none, 0, none, 0, none);
        VOND_RetrieveST::release_st_coeff(r.rtv);
    });
    return 0;
}
