// The header text: read any bytes as a header, ask every layout question, then validate,
// build the text and read it back: the items and comments must come back unchanged.
#include "fuzz/check.h"
#include "samplefile/smpheader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    smp::SmpHeader header;
    header.read_text(reinterpret_cast<const char*>(data), size);

    header.head_size();
    const int channels = header.channel_count();
    header.msb_first();
    header.total_rate();
    if (const smp::ScanTable* scan = header.try_scan()) {
        const auto length = static_cast<int>(scan->cycle.size());
        FUZZ_CHECK(length <= smp::kMaxScanCycle && (length > 0 || channels <= 0));
        for (int n = 0; n < channels && n < smp::kMaxChannels; ++n) {
            const int step = header.scan_step(n);
            const int first = header.first_slot(n);
            // Every sample of a channel lies on a slot of that channel.
            FUZZ_CHECK(step > 0 && first >= 0 && first < length);
            for (int k = 0; k * step < 2 * length; ++k)
                FUZZ_CHECK(scan->cycle[static_cast<std::size_t>((first + k * step) % length)] == n);
            FUZZ_CHECK(header.samples_per_channel(std::int64_t{1} << 40, n) >= 0);
        }
    } else {
        try {
            header.scan();
            FUZZ_CHECK(false); // an invalid scan throws
        } catch (const EInvalidSMPHeader&) {
        }
    }
    FUZZ_CHECK(header.slot_count(static_cast<std::int64_t>(size)) >= 0);
    for (int n = -1; n < 3; ++n) {
        header.view(n);
        header.unit(n);
        header.range(n);
    }

    header.validate_items();
    const std::string text = header.build_text();
    if (text.size() <= smp::kHeaderBufferSize) {
        smp::SmpHeader back;
        back.read_text(text.data(), text.size());
        FUZZ_CHECK(back.items() == header.items());
        FUZZ_CHECK(back.comments() == header.comments());
        FUZZ_CHECK(back.build_text() == text);
    }
    return 0;
}
