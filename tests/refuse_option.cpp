// Preloaded into the program by a hostile case: curl_easy_setopt refuses the
// option that VARNOK_REFUSE_OPTION names (without "CURLOPT_"), as a libcurl
// too old to know it would, and hands every other one to libcurl.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>

extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto real = reinterpret_cast<Setopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  const char* name = std::getenv("VARNOK_REFUSE_OPTION");
  const curl_easyoption* refused = name == nullptr ? nullptr : curl_easy_option_by_name(name);
  if (refused != nullptr && refused->id == option) return CURLE_UNKNOWN_OPTION;
  // The one argument is a long, a curl_off_t or a pointer, by the option's
  // number range.
  va_list args;
  // curl.h makes `option` an enum, which C++ promotes when passing it: as
  // va_start's last named parameter that is undefined by the letter (clang
  // warns), while every ABI built for passes it as the int it promotes to.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, option);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = real(handle, option, va_arg(args, curl_off_t));
  } else {
    code = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}
