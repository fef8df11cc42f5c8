// The ramp watcher's records, passes and hand-over under any sequence of ramp reads (failing,
// the same, changing) and deliveries, against a plain model: a window is announced exactly when a
// read succeeds and differs from its last good ramp (or is its first); at most one ramp waits per
// window, the newest; a delivery runs the update script of that ramp in a window with a page and
// drops it in one without.
// Input: byte 0 the number of windows (1 to 4, low two bits + 1), byte 1 which windows have a
// device name (bits 0-3) and a page (bits 4-7); then steps. A step byte with bit 0 clear is a
// watcher pass and takes one more byte per record for its reads; with bit 0 set it delivers to
// window (byte >> 1) mod count. A read byte: 3 fails, else one of three ramps. The baseline reads
// of the records come first, one byte each.
#include <map>
#include <optional>

#include "fuzz_input.h"
#include "webview/pending_ramps.h"

namespace {

std::optional<GammaRamp> ramp_read_from(uint8_t byte) {
    if (byte % 4 == 3) return std::nullopt;
    GammaRamp ramp;
    ramp.fill(static_cast<uint16_t>(1000 * (byte % 4)));
    ramp[byte % 4] = 7;  // not a flat ramp
    return ramp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t count = 1 + (data[0] & 3);
    const int storage[4] = {};
    std::vector<WindowKey> windows;
    std::map<WindowKey, std::u16string> names;
    std::map<WindowKey, bool> has_page;
    for (std::size_t k = 0; k < count; ++k) {
        windows.push_back(&storage[k]);
        if (data[1] & (1 << k)) names[&storage[k]] = u"\\\\.\\DISPLAY" + std::u16string(1, char16_t(u'1' + k)) + u'\0';
        has_page[&storage[k]] = data[1] & (16 << k);
    }
    std::size_t at = 2;
    auto next_byte = [&]() -> uint8_t { return at < size ? data[at++] : 3; };

    // Reads come from the input in record order; the model records what each pass must see.
    std::vector<std::optional<GammaRamp>> reads;
    std::size_t read_index = 0;
    std::vector<std::u16string> read_names;
    const ReadRamp read = [&](const std::u16string& name) {
        read_names.push_back(name);
        FUZZ_CHECK(read_index < reads.size());
        return reads[read_index++];
    };
    const DeviceNameOf device_name = [&](WindowKey window) -> std::optional<std::u16string> {
        const auto found = names.find(window);
        if (found == names.end()) return std::nullopt;
        return found->second;
    };

    struct ModelRecord {
        WindowKey window;
        std::optional<GammaRamp> last;
    };
    std::vector<ModelRecord> model;
    for (WindowKey window : windows) {
        if (!names.count(window)) continue;
        reads.push_back(ramp_read_from(next_byte()));
        model.push_back({window, reads.back()});
    }
    std::vector<RampRecord> records = make_ramp_records(windows, device_name, read);
    FUZZ_CHECK(records.size() == model.size() && read_index == reads.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        FUZZ_CHECK(records[r].window == model[r].window && records[r].last == model[r].last);
        FUZZ_CHECK(records[r].device_name == names[model[r].window] && read_names[r] == records[r].device_name);
    }

    PendingRampList pending;
    std::map<WindowKey, GammaRamp> model_pending;
    while (at < size) {
        const uint8_t step = next_byte();
        if ((step & 1) == 0) {
            reads.clear();
            read_index = 0;
            read_names.clear();
            std::vector<WindowKey> expected_posts;
            for (ModelRecord& record : model) {
                reads.push_back(ramp_read_from(next_byte()));
                const auto& ramp = reads.back();
                if (!ramp || (record.last && *record.last == *ramp)) continue;
                record.last = ramp;
                model_pending[record.window] = *ramp;
                expected_posts.push_back(record.window);
            }
            std::vector<WindowKey> posts;
            check_ramps_once(records, read, pending, [&](WindowKey window) {
                posts.push_back(window);
                FUZZ_CHECK(pending.size() >= 1);  // queued before it is announced
            });
            FUZZ_CHECK(posts == expected_posts && read_index == reads.size());
            for (std::size_t r = 0; r < records.size(); ++r) FUZZ_CHECK(read_names[r] == records[r].device_name);
        } else {
            const WindowKey window = windows[(step >> 1) % count];
            std::vector<std::pair<WindowKey, std::string>> ran;
            const bool delivered = deliver_ramp(
                window, pending, [&](WindowKey w) { return has_page[w]; },
                [&](WindowKey w, const std::string& script) { ran.emplace_back(w, script); });
            const auto waiting = model_pending.find(window);
            const bool expected = waiting != model_pending.end() && has_page[window];
            FUZZ_CHECK(delivered == expected && ran.size() == (expected ? 1u : 0u));
            if (expected) FUZZ_CHECK(ran[0].first == window && ran[0].second == ramp_update_script(waiting->second));
            if (waiting != model_pending.end()) model_pending.erase(waiting);
        }
        FUZZ_CHECK(pending.size() == model_pending.size());
    }
    return 0;
}
