// The runner's --identify, --census, --json and --limit options. The identification itself is
// in identify_run.cpp, which the runner loads only when it is asked for.
#include <charconv>
#include <cstring>

#include "identify_run.h"

namespace {

constexpr uint64_t kMaxCount = uint64_t{INT64_MAX};

}  // namespace

bool identify_option(int key, const char *argument, IdentifyRunOptions *options,
                     std::string *message) {
  switch (key) {
    case kIdentifyKey:
      options->identify = true;
      return true;
    case kCensusKey:
      options->census = true;
      return true;
    case kJsonKey:
      options->json = true;
      return true;
    case kLimitKey: {
      uint64_t value = 0;
      const char *end = argument + strlen(argument);
      const auto [stop, fault] = std::from_chars(argument, end, value);
      if (*argument < '0' || *argument > '9' || fault != std::errc() || stop != end || value < 1 ||
          value > kMaxCount) {
        *message = "the limit must be a whole number of generations from 1 to " +
                   std::to_string(kMaxCount) + ", not \"" + argument + "\"";
        return false;
      }
      options->limit = value;
      return true;
    }
    default:
      return false;
  }
}

bool identify_options_check(const IdentifyRunOptions &options, std::string *message) {
  if (options.identify && options.census) {
    *message = "--identify and --census cannot be given together";
    return false;
  }
  if ((options.json || options.limit) && !options.identify && !options.census) {
    *message = std::string(options.json ? "--json" : "--limit") + " needs --identify or --census";
    return false;
  }
  return true;
}
