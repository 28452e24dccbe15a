// The `query` and `user` script commands, which run cloud queries and sign
// users up, in and out through the app's cloud client, and the demo's road
// through them. Each answer is one JSON line, as `rest` and `object` print.
//
//   query CLASS [where JSON | where KEY OP VALUE]... [order KEYS] [limit N]
//         [skip N] [keys K,..] [include K,..] [policy N] [maxage S]
//         [count | first | get ID]
//     OP: eq ne lt lte gt gte in nin all exists size regex prefix suffix
//     contains; VALUE is JSON (1, true, "text", [1,2]) or else plain text.
//     Prints {"results": [objects]}, {"count": N}, {"object": {...}} or
//     {"error": {"domain", "code", "message"}}; a cache-then-network query
//     prints a line per answer.
//   user signup NAME PASSWORD [email E] [phone P] | login NAME PASSWORD |
//        login phone NUMBER PASSWORD | login sms NUMBER CODE | sms NUMBER |
//        current | logout | follow USER-ID | unfollow USER-ID | followers |
//        followees
//     Prints {"user": {...}} (or {"user": null}), {"ok": true} or the
//     records found; with "error" on failure. A user prints without its
//     session token (only whether it has one: "authenticated") and never
//     with a password.
#ifndef ORVIK_TOOLS_ORVIK_QUERY_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_QUERY_COMMANDS_H_

#include <vector>

#include "tools/orvik/command_registry.h"
#include "tools/orvik/demo.h"

namespace orvik::cli {

void AddQueryCommands(CommandRegistry& registry);

// Users sign up and log in on the local backend; a query finds their notes.
std::vector<DemoRoad> QueryDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_QUERY_COMMANDS_H_
