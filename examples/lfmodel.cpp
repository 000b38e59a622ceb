#include "examples/lfmodel.h"

#include <cmath>
#include <numbers>

namespace lf {

namespace {

// Root of f in [lo, hi] by bisection; f(lo) and f(hi) have opposite signs.
template <typename F> double Bisect(F f, double lo, double hi) {
    double flo = f(lo);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double fmid = f(mid);
        if ((fmid < 0) == (flo < 0)) {
            lo = mid;
            flo = fmid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

// Flow in the open phase for the growth rate a, with E0 chosen so that E(te) = -Ee.
double OpenFlow(double t, double a, double omega, double E0) {
    return E0 *
           (std::exp(a * t) * (a * std::sin(omega * t) - omega * std::cos(omega * t)) + omega) /
           (a * a + omega * omega);
}

} // namespace

Pulse MakePulse(double Rd, double T0, double Ee) {
    Pulse p;
    p.T0 = T0;
    p.Ee = Ee;
    p.Rd = Rd;
    const double Ra = (-1 + 4.8 * Rd) / 100;
    const double Rk = (22.4 + 11.8 * Rd) / 100;
    const double Rg = Rk / (4 * (0.11 * Rd / (0.5 + 1.2 * Rk) - Ra));
    p.tp = T0 / (2 * Rg);
    p.te = p.tp * (1 + Rk);
    p.ta = Ra * T0;
    p.omega = std::numbers::pi / p.tp;
    const double tb = T0 - p.te;

    // epsilon * ta = 1 - exp(-epsilon * (T0 - te)); besides epsilon = 0 its root lies
    // between half of 1/ta and 1/ta (for ta small against T0 - te it is close to 1/ta).
    p.epsilon = Bisect([&](double e) { return e * p.ta - 1 + std::exp(-e * tb); }, 0.5 / p.ta,
                       1 / p.ta + 1e-9 / T0);
    // The return phase's area (negative), and alpha that balances it.
    const double decay = std::exp(-p.epsilon * tb);
    const double returnArea = -(Ee / (p.epsilon * p.ta)) * ((1 - decay) / p.epsilon - tb * decay);
    const auto openArea = [&](double a) {
        const double E0 = -Ee / (std::exp(a * p.te) * std::sin(p.omega * p.te));
        return OpenFlow(p.te, a, p.omega, E0);
    };
    // The open phase's area grows as alpha falls; search outwards for a sign change.
    double lo = -1 / T0, hi = 1 / T0;
    while (openArea(lo) + returnArea < 0 && lo > -1e4 / T0)
        lo *= 2;
    while (openArea(hi) + returnArea > 0 && hi < 1e4 / T0)
        hi *= 2;
    p.alpha = Bisect([&](double a) { return openArea(a) + returnArea; }, lo, hi);
    p.E0 = -Ee / (std::exp(p.alpha * p.te) * std::sin(p.omega * p.te));
    return p;
}

double Pulse::derivative(double t) const {
    if (t < 0 || t > T0)
        return 0;
    if (t <= te)
        return E0 * std::exp(alpha * t) * std::sin(omega * t);
    return -(Ee / (epsilon * ta)) *
           (std::exp(-epsilon * (t - te)) - std::exp(-epsilon * (T0 - te)));
}

double Pulse::flow(double t) const {
    if (t <= 0 || t >= T0)
        return 0;
    if (t <= te)
        return OpenFlow(t, alpha, omega, E0);
    const double s = t - te;
    const double decay = std::exp(-epsilon * (T0 - te));
    return OpenFlow(te, alpha, omega, E0) -
           (Ee / (epsilon * ta)) * ((1 - std::exp(-epsilon * s)) / epsilon - s * decay);
}

} // namespace lf
