// One sensor and channel run through the gas-absorption container as the K-matrix
// driver runs it: a forward container with SaveFWV, an adjoint container without,
// predictors then optical depth, and the adjoints in reverse order. Tests hand the
// three forms to the dot-product and central-difference checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "odas_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt_linear_checks.hpp"

namespace absorption_chain {

struct Chain {
    const SRT_CoeffStore::SRT_Coefficients& c;
    std::int32_t s;
    std::int32_t ch;
    std::int32_t n_Layers;
    SRT_AtmAbsorption::SRT_GasModelInput gmi;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo = odas_test::make_geometry(35.0);
    SRT_AtmAbsorption::SRT_APV apv;
    SRT_AtmAbsorption::SRT_AAV aav;
    SRT_AtmAbsorption::SRT_Predictor fwd, adj, tl;
    SRT_AtmScatter_Define::SRT_AtmScatter sc = optics(n_Layers), sc_ad = optics(n_Layers), sc_tl = optics(n_Layers);

    static SRT_AtmScatter_Define::SRT_AtmScatter optics(std::int32_t K)
    {
        SRT_AtmScatter_Define::SRT_AtmScatter a;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, a);
        return a;
    }

    Chain(const SRT_CoeffStore::SRT_Coefficients& coeffs, std::int32_t sensor, std::int32_t channel,
          std::int32_t layers, SRT_AtmAbsorption::SRT_GasModelInput input = {})
        : c(coeffs), s(sensor), ch(channel), n_Layers(layers), gmi(input)
    {
        namespace aa = SRT_AtmAbsorption;
        EXPECT_EQ(aa::srt_allocate_predictor(c, s, n_Layers, fwd, 1), Message_Handler::SUCCESS);
        EXPECT_EQ(aa::srt_allocate_predictor(c, s, n_Layers, adj), Message_Handler::SUCCESS);
        EXPECT_EQ(aa::srt_allocate_predictor(c, s, n_Layers, tl), Message_Handler::SUCCESS);
    }
    ~Chain()
    {
        for (auto* p : {&fwd, &adj, &tl})
            EXPECT_EQ(SRT_AtmAbsorption::srt_destroy_predictor(c, s, *p), Message_Handler::SUCCESS);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    std::vector<double> forward(const SRT_Atmosphere_Define::SRT_Atmosphere& atm)
    {
        EXPECT_EQ(SRT_AtmAbsorption::srt_compute_predictors(c, s, atm, geo, gmi, fwd, apv), Message_Handler::SUCCESS);
        SRT_AtmAbsorption::srt_compute_atmabsorption(c, s, ch, gmi, fwd, sc, aav);
        return srt_linear::Fields().add(sc.Optical_Depth).values();
    }
    // After forward(atm): the optical-depth perturbation of the profile perturbation.
    std::vector<double> tangent(const SRT_Atmosphere_Define::SRT_Atmosphere& atm,
                                const SRT_Atmosphere_Define::SRT_Atmosphere& atm_tl)
    {
        EXPECT_EQ(SRT_AtmAbsorption::srt_compute_predictors_tl(c, s, atm, fwd, atm_tl, geo, gmi, tl, apv),
                  Message_Handler::SUCCESS);
        SRT_AtmAbsorption::srt_compute_atmabsorption_tl(c, s, ch, gmi, fwd, tl, sc_tl, aav);
        return srt_linear::Fields().add(sc_tl.Optical_Depth).values();
    }
    // After forward(atm): adds the adjoint of the optical depths od_ad into atm_ad. The
    // adjoint inputs are consumed, ready for the next channel.
    void adjoint(const SRT_Atmosphere_Define::SRT_Atmosphere& atm, const std::vector<double>& od_ad,
                 SRT_Atmosphere_Define::SRT_Atmosphere& atm_ad)
    {
        srt_linear::Fields().add(sc_ad.Optical_Depth).set(od_ad);
        EXPECT_EQ(SRT_AtmAbsorption::srt_compute_atmabsorption_ad(c, s, ch, fwd, sc_ad, adj, aav),
                  Message_Handler::SUCCESS);
        EXPECT_EQ(SRT_AtmAbsorption::srt_compute_predictors_ad(c, s, atm, fwd, adj, geo, gmi, atm_ad, apv),
                  Message_Handler::SUCCESS);
        EXPECT_TRUE(srt_linear::Fields().add(sc_ad.Optical_Depth).all_zero());
        if (adj.ODAS_Part.n_Allocates == 1)
            EXPECT_TRUE(srt_linear::Fields().add(adj.ODAS_Part.Predictor_Value).add(adj.ODAS_Part.Index_Power)
                            .add(adj.ODAS_Part.Layer_Absorber).all_zero());
        else
            EXPECT_TRUE(srt_linear::Fields().add(adj.ODPS_Part.Predictor_Value).all_zero());
    }
};

}  // namespace absorption_chain
