// Requests that exist only for tests of the client: 60010 echoes its payload
// with status 0 (counted and injectable like any request).
#include "configd.h"

namespace {

void h_echo(const ztsim::Request& rq, ztsim::Reply& rp) { rp.bytes(rq.data, rq.len); }

const ztsim::HandlerEntry table[] = {{ztsim::kTestEcho, h_echo}};
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
