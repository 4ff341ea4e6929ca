// The record a partial download keeps beside its file, as any earlier run
// (or anything else that wrote the folder) may have left it.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/partial_download.hpp"
#include "fuzz_support.hpp"
#include "platform/response_head.hpp"

using namespace installer;
namespace fs = std::filesystem;

namespace {

// The download the seeds' records describe.
const std::string package_name = "installer-1.2.3.zip";
const std::string package_url = "http://127.0.0.1/installer-1.2.3.zip";
const std::string package_digest = "d";

fs::path work_folder() {
    static const fs::path folder = [] {
        const auto made = fs::temp_directory_path() / ("resume-record-fuzz." + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const auto record = commands::parse_resume_record(text);
    // Only a record of this very download, with a file to continue, gives
    // where to continue; what it gives can always be sent back.
    const fs::path folder = work_folder();
    const fs::path file = folder / package_name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "partial";
    std::ofstream(folder / ".partial-download.json", std::ios::binary | std::ios::trunc) << text;
    const commands::PartialDownload partial(file, package_url, package_digest);
    const auto resume = partial.resume_point();
    if (resume) {
        FUZZ_PROPERTY(record.file == package_name && record.url == package_url && record.sha512 == package_digest);
        FUZZ_PROPERTY(platform::is_header_value(resume->validator));
        FUZZ_PROPERTY(resume->offset == 7);
    }
    // The next input starts from the partial file alone.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().filename() != package_name) fs::remove_all(entry.path(), ignored);
    }
    return 0;
}
