#pragma once
// Every failure of the HTTP client in its own words, each text written once here. The exchange
// attaches the address a failure concerns, so these leave `Failure::url` empty.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/src/client.hpp"

namespace kiv::http::failures {

/// The address is not one kiv may use, `why` as check_address words it.
Failure bad_address(std::string why);

/// A request header holds a line break or a NUL byte, or its name is not one.
Failure bad_header();

Failure out_of_memory();

/// The whole exchange, or the wait for an answer's head, passed its time limit.
Failure no_answer_within(std::chrono::milliseconds limit);

/// Anything else between here and the server, in libcurl's or the system's words.
Failure cannot_reach(std::string why);

/// Body bytes came before any head.
Failure no_head();

/// The exchange met one redirect more than its policy follows.
Failure more_redirects_than(int max_redirects);

/// A redirect to `target` that may not be followed, `why` as check_address words it.
Failure redirect_refused(std::string_view target, std::string_view why);

/// A redirect from https to plain http.
Failure redirect_leaves_https(std::string_view target);

/// The server answered `status`, an error the policy fails on.
Failure error_status(int status);

Failure head_larger_than(std::size_t cap);

/// The answer's Content-Length is over the cap, before any of the body came.
Failure announced_longer_than(std::uint64_t announced, std::uint64_t cap);

Failure body_longer_than(std::uint64_t cap);

Failure stopped_by_receiver();

Failure nested_deeper_than(std::size_t depth);

Failure not_one_json_document();

}  // namespace kiv::http::failures
