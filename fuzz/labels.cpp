// The external label file of a sample file (a line naming the sample file, then one
// label a line): read through the "labels" item, written back on saving, read again.
#include "fuzz/check.h"
#include "fuzz/scratch.h"
#include "samplefile/smpfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The labels a file of these bytes holds: its lines after the first, without a CR at
// their ends (an empty last line is none).
std::size_t LinesAfterTheFirst(const std::string& bytes) {
    std::size_t count = 0;
    for (std::size_t start = bytes.find('\n'); start != std::string::npos && ++start < bytes.size();
         start = bytes.find('\n', start))
        ++count;
    return count;
}

bool Plain(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return c == '\n' ||
               (static_cast<unsigned char>(c) >= ' ' && static_cast<unsigned char>(c) < 127);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string csv = WriteScratchFile("labels.csv", bytes.data(), bytes.size());
    // A sample file whose header names the label file.
    std::string head = "head=256\r\nnchans=1\r\nlabels=" + csv + "\r\n";
    head.resize(256, '\0');
    const std::string smp = WriteScratchFile("labels.smp", head.data(), head.size());
    std::vector<std::string> labels;
    {
        TSMPfile file;
        FUZZ_CHECK(file.open_file(smp, false));
        // A label file without labels leaves them to the header.
        FUZZ_CHECK(file.ExternalLabels() == (LinesAfterTheFirst(bytes) > 0));
        FUZZ_CHECK(file.label_count() >= 0);
        FUZZ_CHECK(static_cast<std::size_t>(file.label_count()) == LinesAfterTheFirst(bytes));
        for (int i = 0; i < file.label_count(); ++i) {
            const std::string label = file.label(i);
            FUZZ_CHECK(label.find('\n') == std::string::npos);
            labels.push_back(label);
        }
        FUZZ_CHECK(file.label(-1).empty() && file.label(file.label_count()).empty());
        file.add_label("added;label;three;four");
        labels.push_back(file.label(file.label_count() - 1));
        FUZZ_CHECK(labels.back() == "added,label,three;four");
        FUZZ_CHECK(file.save_file());
        FUZZ_CHECK(file.close_file());
    }
    // Written back and read again, plain text labels come back as they were.
    TSMPfile again;
    FUZZ_CHECK(again.open_file(smp, true));
    FUZZ_CHECK(again.label_count() == static_cast<int>(labels.size()));
    if (Plain(bytes))
        for (int i = 0; i < again.label_count(); ++i)
            FUZZ_CHECK(again.label(i) == labels[static_cast<std::size_t>(i)]);
    again.close_file();
    return 0;
}
