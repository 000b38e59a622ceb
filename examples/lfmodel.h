// The LF model of the glottal flow derivative (Fant, Liljencrants and Lin 1985), shaped
// by the single parameter Rd through Fant's 1995 regressions for Ra, Rk and Rg.
#pragma once

namespace lf {

// One pulse, for a period T0 (s) and a maximum flow declination rate Ee (flow per s).
// Times are from the start of the opening; the pulse closes at T0.
struct Pulse {
    double T0 = 1, Ee = 1, Rd = 1;
    double tp = 0, te = 0, ta = 0; // flow peak, main excitation, return phase constant
    double alpha = 0, epsilon = 0, omega = 0, E0 = 0;

    // Flow derivative and flow at time t (0 outside the period).
    double derivative(double t) const;
    double flow(double t) const;
    // Peak flow (the flow at tp; the flow is 0 at opening and closure).
    double peak_flow() const { return flow(tp); }
    // Normalized amplitude quotient U0 / (Ee * T0) and open quotient te / T0.
    double naq() const { return peak_flow() / (Ee * T0); }
    double oq() const { return te / T0; }
};

// Builds the pulse for Rd, solving epsilon from ta and alpha so that the derivative's
// area over the period is zero (the flow returns to 0) with E(te) = -Ee.
// Rd is meant for about 0.3 to 2.7, where the regressions hold.
Pulse MakePulse(double Rd, double T0, double Ee);

} // namespace lf
