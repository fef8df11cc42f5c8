#include "webview/pending_ramps.h"

#include <algorithm>

void PendingRampList::put(WindowKey window, const GammaRamp& ramp) {
    const std::lock_guard<std::mutex> guard(lock_);
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == window; }),
                 pairs_.end());
    pairs_.emplace_back(window, ramp);
}

std::optional<GammaRamp> PendingRampList::take(WindowKey window) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found =
        std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == window; });
    if (found == pairs_.end()) return std::nullopt;
    GammaRamp ramp = found->second;
    pairs_.erase(found);
    return ramp;
}

std::size_t PendingRampList::size() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return pairs_.size();
}

std::vector<RampRecord> make_ramp_records(const std::vector<WindowKey>& windows, const DeviceNameOf& device_name,
                                          const ReadRamp& read) {
    std::vector<RampRecord> records;
    for (WindowKey window : windows) {
        auto name = device_name(window);
        if (!name) continue;
        auto baseline = read(*name);
        records.push_back({std::move(*name), window, std::move(baseline)});
    }
    return records;
}

void check_ramps_once(std::vector<RampRecord>& records, const ReadRamp& read, PendingRampList& pending,
                      const PostRampChanged& post) {
    for (RampRecord& record : records) {
        const auto ramp = read(record.device_name);
        if (!ramp) continue;
        if (record.last && *record.last == *ramp) continue;
        record.last = *ramp;
        pending.put(record.window, *ramp);  // the lock is released before the post
        post(record.window);
    }
}

std::string ramp_update_script(const GammaRamp& ramp) {
    return "window.OrvessaNight && OrvessaNight.setRamp(" + gamma_ramp_json(ramp) + ");";
}

bool deliver_ramp(WindowKey window, PendingRampList& pending, const std::function<bool(WindowKey)>& has_page,
                  const std::function<void(WindowKey, const std::string&)>& run_script) {
    const auto ramp = pending.take(window);
    if (!ramp) return false;
    if (!has_page(window)) return false;  // the ramp is dropped
    run_script(window, ramp_update_script(*ramp));
    return true;
}
