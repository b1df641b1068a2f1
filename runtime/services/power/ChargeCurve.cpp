// SPDX-License-Identifier: MIT
#include "services/power/ChargeCurve.h"

#include <algorithm>
#include <cmath>

namespace osp::rt::power {

namespace {

// Bounds on a learned shape: a reading far off either way is a driver's
// hiccup, and a rate of nothing would make the time to full endless.
constexpr double kLeast = 0.02, kMost = 2.0;

// Constant voltage: the current falls linearly with the charge taken in
// (an exponential in time), from 1 at the knee to kStop at full.
double standard_at(double level) {
    if (level <= ChargeCurve::kKnee) return 1.0;
    const double missing = (100.0 - std::min(level, 100.0)) / (100.0 - ChargeCurve::kKnee);
    return ChargeCurve::kStop + (1.0 - ChargeCurve::kStop) * missing;
}

double middle_of(int bin) { return bin + 0.5; }

}  // namespace

ChargeCurve::ChargeCurve(const std::array<double, kBins>& shape) : shape_(shape) {
    for (double& s : shape_) s = std::clamp(s, kLeast, kMost);
    slowness_[kBins] = 0;
    for (int i = kBins - 1; i >= 0; --i) slowness_[i] = slowness_[i + 1] + 1.0 / shape_[i];
}

ChargeCurve ChargeCurve::standard() {
    std::array<double, kBins> shape{};
    for (int i = 0; i < kBins; ++i) shape[i] = standard_at(middle_of(i));
    return ChargeCurve(shape);
}

ChargeCurve ChargeCurve::learned(const std::vector<std::vector<ChargeSample>>& charges) {
    ChargeCurveLearner learner;
    for (const auto& charge : charges) {
        for (const ChargeSample& s : charge) learner.add(s);
        learner.end_charge();
    }
    return learner.curve();
}

double ChargeCurve::shape(double level) const {
    // Between the middles of the bins, so that a rate measured across a
    // bin's edge does not jump.
    const double at = std::clamp(level, 0.0, 100.0) - 0.5;
    if (at <= 0) return shape_.front();
    if (at >= kBins - 1) return shape_.back();
    const int i = static_cast<int>(at);
    const double f = at - i;
    return shape_[i] * (1 - f) + shape_[i + 1] * f;
}

double ChargeCurve::rate_to_full(double constantRate, double level) const {
    const double l = std::clamp(level, 0.0, 100.0);
    const int i = std::min(static_cast<int>(l), kBins - 1);
    if (l >= 100.0) return constantRate * shape_.back();
    // The rest of this bin, then every bin above it.
    const double slowness = (i + 1 - l) / shape_[i] + slowness_[i + 1];
    return constantRate * (100.0 - l) / slowness;
}

double ChargeCurve::knee() const {
    for (int i = kBins - 1; i >= 0; --i)
        if (shape_[i] >= kConstant) return i + 1;
    return 0;
}

ChargeCurve ChargeCurve::tapering_from(double knee) const {
    const double from = this->knee(), to = std::clamp(knee, from, 100.0);
    std::array<double, kBins> shape{};
    for (int i = 0; i < kBins; ++i) {
        const double l = middle_of(i);
        shape[i] = l < to ? this->shape(std::min(l, from)) : this->shape(from + (l - to) * (100 - from) / (100 - to));
    }
    return ChargeCurve(shape);
}

void ChargeCurveLearner::add(const ChargeSample& sample) {
    if (sample.rate > 0 && sample.level >= 0 && sample.level <= 100) current_.push_back(sample);
}

void ChargeCurveLearner::end_charge() {
    std::vector<ChargeSample> charge;
    charge.swap(current_);
    if (charge.empty() || charge.front().level > kLatestStart) return;
    // Its rate in constant current: the median below kLatestStart, where no
    // cell tapers yet.
    std::vector<double> early;
    for (const ChargeSample& s : charge)
        if (s.level <= kLatestStart) early.push_back(s.rate);
    if (early.size() < 3) return;
    std::nth_element(early.begin(), early.begin() + early.size() / 2, early.end());
    const double reference = early[early.size() / 2];
    for (const ChargeSample& s : charge) {
        const int bin = std::min(static_cast<int>(s.level), ChargeCurve::kBins - 1);
        sum_[bin] += s.rate / reference;
        ++count_[bin];
    }
    ++charges_;
}

ChargeCurve ChargeCurveLearner::curve() const {
    const ChargeCurve standard = ChargeCurve::standard();
    std::vector<int> seen;
    for (int i = 0; i < ChargeCurve::kBins; ++i)
        if (count_[i] > 0) seen.push_back(i);
    if (seen.empty()) return standard;
    std::array<double, ChargeCurve::kBins> shape{};
    auto mean = [&](int i) { return sum_[i] / count_[i]; };
    for (int i = 0; i < ChargeCurve::kBins; ++i) {
        auto above = std::lower_bound(seen.begin(), seen.end(), i);
        if (above == seen.end()) {
            // Past the highest level a charge reached: the standard taper,
            // carried on from there.
            const int last = seen.back();
            shape[i] = mean(last) * standard.shape_[i] / standard.shape_[last];
        } else if (*above == i || above == seen.begin()) {
            shape[i] = mean(*above);
        } else {
            const int lo = *(above - 1), hi = *above;
            const double f = double(i - lo) / double(hi - lo);
            shape[i] = mean(lo) * (1 - f) + mean(hi) * f;
        }
    }
    return ChargeCurve(shape);
}

}  // namespace osp::rt::power
