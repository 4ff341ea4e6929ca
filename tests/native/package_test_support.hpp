#pragma once

// Shared pieces of the package tests: the sample product made by the
// repository's own script, zips made with the archiver the bundle ships,
// small scripts, and environment changes undone at the end of a test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/file_digest.hpp"
#include "platform/process_runner.hpp"

namespace installer::testing {

inline const std::filesystem::path shipped_archiver = std::filesystem::path(BUNDLE_MACOS_DIR) / "7z";

// The digest text of bytes, as release descriptions publish it.
inline std::string sha512_text_of(std::string_view bytes) {
    platform::Sha512 digest;
    digest.add(bytes);
    return *digest.finish();
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_text(path, "#!/bin/bash\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// Runs a program to its end; fails the test when it cannot or ends badly.
inline std::string run_ok(const std::string& program, const std::vector<std::string>& arguments) {
    const auto run = platform::run_captured({program, arguments, {}});
    if (!run) {
        ADD_FAILURE() << program << ": " << run.failure().text;
        return {};
    }
    EXPECT_TRUE(run->status.success()) << program << " failed: " << run->standard_output << run->standard_error;
    return run->standard_output;
}

// A zip holding each of `entries` (files or folders) under its own name.
inline void make_zip(const std::filesystem::path& zip, const std::vector<std::filesystem::path>& entries) {
    std::vector<std::string> arguments{"a", "-tzip", "-bd", zip.string()};
    for (const auto& entry : entries) arguments.push_back(entry.string());
    run_ok(shipped_archiver.string(), arguments);
}

struct SampleProduct {
    std::filesystem::path bundle, package;
    std::string digest;
};

// The sample product made by scripts/make-sample-product.sh into `folder`.
inline SampleProduct make_sample_product(const std::filesystem::path& folder) {
    std::string printed = run_ok(std::string(SOURCE_DIR) + "/scripts/make-sample-product.sh", {folder.string()});
    while (!printed.empty() && printed.back() == '\n') printed.pop_back();
    return {folder / "Marlow Sonara.app", folder / "Marlow Sonara.zip", printed};
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string path_with_first(const std::filesystem::path& folder) {
    const char* path = ::getenv("PATH");
    return folder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

// Waits until the sample product has recorded `count` starts (it ends each
// record with "end"); gives what it recorded, possibly fewer after `limit`.
inline std::string wait_for_starts(const std::filesystem::path& record, size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string text = read_text(record);
        size_t ends = 0;
        for (size_t at = text.find("end\n"); at != std::string::npos; at = text.find("end\n", at + 1)) ++ends;
        if (ends >= count || std::chrono::steady_clock::now() > until) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace installer::testing
