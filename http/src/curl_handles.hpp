#pragma once
// Owners of libcurl's handles, so that every road out of a call frees them.

#include <curl/curl.h>

#include <memory>

namespace kiv::http {

/// Makes sure libcurl's global state is set up, once per process, before the first handle.
void init_curl_once();

/// An easy handle: one transfer's settings and connection.
class EasyHandle {
 public:
  EasyHandle() : handle_((init_curl_once(), curl_easy_init())) {}
  explicit operator bool() const { return handle_ != nullptr; }
  CURL* get() const { return handle_.get(); }

 private:
  struct Free {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  std::unique_ptr<CURL, Free> handle_;
};

/// A list of request header lines.
class HeaderList {
 public:
  /// Appends one "Name: value" line; false when out of memory.
  bool append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) return false;
    (void)list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  struct Free {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

/// A parsed URL.
class UrlHandle {
 public:
  UrlHandle() : handle_((init_curl_once(), curl_url())) {}
  explicit operator bool() const { return handle_ != nullptr; }
  CURLU* get() const { return handle_.get(); }

 private:
  struct Free {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
  };
  std::unique_ptr<CURLU, Free> handle_;
};

}  // namespace kiv::http
