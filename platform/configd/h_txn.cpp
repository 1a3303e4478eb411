// Transactions and the two-reply commit.
//
// 5 / 55 open a transaction, 6 commits it (two replies: accepted, then the
// result), 7 repeats the result of the last commit after a reconnect, 8
// acknowledges it (no reply), 9 ends the transaction. A successful commit
// pushes the event {u32 1, u32 client id} to event channels with mask bit 1.
#include "configd.h"
#include "volframe.h"

namespace {

using ztsim::Reply;
using ztsim::Request;

constexpr uint32_t kTransInProgress = 60;
constexpr uint32_t kNeedsTrans = 20;
constexpr uint32_t kEventConfigChanged = 1;

void h_start(const Request& rq, Reply& rp) {
    if (rq.client->intrans) {
        rp.status = kTransInProgress;
        return;
    }
    rq.client->intrans = true;
}

void h_commit(const Request& rq, Reply& rp) {
    if (!rq.client->intrans) {
        rp.status = kNeedsTrans;
        return;
    }
    rq.client->intrans = false;
    rq.client->commit_pending = true;
    rq.client->commit_status = 0;
    rp.extra.push_back(ztsim::Frame{});
    Reply ev;
    ev.u32(kEventConfigChanged);
    ev.u32(rq.client->id);
    ztsim::push_event(1, 0, ev.payload, false);
}

void h_commit_status(const Request& rq, Reply& rp) {
    rp.status = rq.client->commit_pending ? rq.client->commit_status : kNeedsTrans;
}

void h_commit_ack(const Request& rq, Reply& rp) {
    rq.client->commit_pending = false;
    rp.none = true;
}

void h_end(const Request& rq, Reply&) { rq.client->intrans = false; }

const ztsim::HandlerEntry table[] = {
    {VOLREQ_TRANS_START, h_start},   {VOLREQ_TRANS_START2, h_start},
    {VOLREQ_COMMIT, h_commit},       {VOLREQ_COMMIT_STATUS, h_commit_status},
    {VOLREQ_COMMIT_ACK, h_commit_ack}, {VOLREQ_TRANS_END, h_end},
};
const ztsim::Registrar reg(table, sizeof table / sizeof table[0]);

}  // namespace
