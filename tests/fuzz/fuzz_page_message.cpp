// The page's messages, any bytes: exactly "exit" asks to quit, exactly "first-frame" reports the
// first drawn frame, a message that begins with "log:"
// logs what follows it unchanged (NULs and line breaks included), anything else is ignored with
// no text.
// Input: the message's bytes.
#include <cstring>

#include "fuzz_input.h"
#include "webview/page_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const PageMessageAction action = classify_page_message(message);
    if (size == 4 && std::memcmp(data, "exit", 4) == 0) {
        FUZZ_CHECK(action.kind == PageMessageAction::Exit && action.log_text.empty());
    } else if (size == 11 && std::memcmp(data, "first-frame", 11) == 0) {
        FUZZ_CHECK(action.kind == PageMessageAction::FirstFrame && action.log_text.empty());
    } else if (size >= 4 && std::memcmp(data, "log:", 4) == 0) {
        FUZZ_CHECK(action.kind == PageMessageAction::Log);
        FUZZ_CHECK(action.log_text.size() == size - 4 && std::memcmp(action.log_text.data(), data + 4, size - 4) == 0);
    } else {
        FUZZ_CHECK(action.kind == PageMessageAction::Ignore && action.log_text.empty());
    }
    return 0;
}
