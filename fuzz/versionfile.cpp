// The version file that the new-version check fetches: whatever a server sends is split
// into the newest version, the download address, an ignored line and the message.
#include "fuzz/check.h"
#include "shell/helpmenu.h"

#include <cstdint>
#include <string>

namespace {

bool HasBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool Trimmed(const std::string& text) {
    return text.empty() || (static_cast<unsigned char>(text.front()) > ' ' &&
                            static_cast<unsigned char>(text.back()) > ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TVersionFile file = SplitVersionFile(text);
    // The three lines hold no line break; the text starts with the first, ends with the
    // message, and nothing is made up.
    FUZZ_CHECK(!HasBreak(file.version) && !HasBreak(file.address) && !HasBreak(file.ignored));
    FUZZ_CHECK(text.compare(0, file.version.size(), file.version) == 0);
    FUZZ_CHECK(file.message.size() <= text.size() &&
               text.compare(text.size() - file.message.size(), std::string::npos, file.message) ==
                   0);
    FUZZ_CHECK(file.version.size() + file.address.size() + file.ignored.size() +
                   file.message.size() <=
               text.size());
    if (!HasBreak(text))
        FUZZ_CHECK(file.version == text && file.address.empty() && file.message.empty());
    // A message follows only after three lines, and starts with no break.
    if (!file.message.empty())
        FUZZ_CHECK(file.message[0] != '\r' && file.message[0] != '\n');
    for (const std::string* piece : {&file.version, &file.address, &file.message}) {
        const std::string trimmed = TrimBlanks(*piece);
        FUZZ_CHECK(Trimmed(trimmed) && trimmed.size() <= piece->size() &&
                   piece->find(trimmed) != std::string::npos);
    }
    return 0;
}
