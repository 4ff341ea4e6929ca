#pragma once

// Owning handles for libcurl objects.

#include <curl/curl.h>

#include <memory>

namespace installer::platform {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// curl_global_init is not thread-safe on older libcurl: call this once, early.
inline void ensure_curl_initialised() {
    static const bool initialised = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)initialised;
}

inline CurlEasy make_curl_easy() {
    ensure_curl_initialised();
    return CurlEasy(curl_easy_init());
}

// Appends one line to a header list, keeping ownership in `list`.
inline void append_header(CurlHeaderList& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

}  // namespace installer::platform
