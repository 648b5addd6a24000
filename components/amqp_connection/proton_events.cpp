// The client-thread side of ProtonConnection: the client's events finish the completions
// that the waiting threads hold.
#include <proton/condition.h>
#include <proton/delivery.h>
#include <proton/disposition.h>

#include <proton/error_condition.hpp>
#include <proton/target.hpp>
#include <proton/tracker.hpp>
#include <proton/transport.hpp>
#include <string>

#include "components/amqp_connection/delivery_access.h"
#include "components/amqp_connection/proton_connection.h"

namespace amqp_connection {
namespace {

base::Error ConditionError(const proton::error_condition& cond, const char* fallback) {
  return base::Error::New(cond ? cond.what() : std::string(fallback));
}

base::Error RejectionError(pn_delivery_t* d) {
  pn_condition_t* cond = d ? pn_disposition_condition(pn_delivery_remote(d)) : nullptr;
  if (cond == nullptr || !pn_condition_is_set(cond)) return base::Error::New("message rejected");
  const char* name = pn_condition_get_name(cond);
  const char* description = pn_condition_get_description(cond);
  std::string text = std::string("message rejected: ") + (name ? name : "");
  if (description && *description) text += std::string(": ") + description;
  return base::Error::New(text);
}

}  // namespace

ProtonConnection::Link* ProtonConnection::FindLink(const proton::sender& s, int* id) {
  for (auto& [link_id, link] : links_) {
    if (link.sender == s) {
      if (id) *id = link_id;
      return &link;
    }
  }
  return nullptr;
}

void ProtonConnection::on_container_start(proton::container&) { started_->Complete(); }

void ProtonConnection::on_connection_open(proton::connection& c) {
  connection_ = c;
  // Valid as long as connection_ holds the connection; the queue lets go of it when it ends.
  jobs_->Attach(&c.work_queue());
  opened_->Complete();
}

void ProtonConnection::on_connection_close(proton::connection&) {
  FailAll(base::Error::New("connection closed by peer"));
}

void ProtonConnection::on_connection_error(proton::connection& c) {
  FailAll(ConditionError(c.error(), "connection error"));
}

void ProtonConnection::on_transport_error(proton::transport& t) {
  FailAll(ConditionError(t.error(), "transport error"));
}

void ProtonConnection::on_transport_close(proton::transport&) {
  FailAll(base::Error::New("connection lost"));
}

void ProtonConnection::on_error(const proton::error_condition& cond) {
  FailAll(ConditionError(cond, "amqp error"));
}

void ProtonConnection::on_session_open(proton::session&) {
  if (session_opened_) session_opened_->Complete();
}

void ProtonConnection::on_session_close(proton::session&) {
  FailSession(base::Error::New("session closed by peer"));
}

void ProtonConnection::on_session_error(proton::session& s) {
  FailSession(ConditionError(s.error(), "session error"));
}

void ProtonConnection::on_sender_open(proton::sender& s) {
  Link* link = FindLink(s);
  if (link == nullptr) return;
  if (s.target().address().empty()) {
    // A refused attach comes back without a target. Its detach with the reason normally
    // follows at once and may be here already; a peer that never sends it must not keep the
    // sender waiting, so the attach fails now and the link is detached from this side.
    if (s.error()) {
      LinkEnded(s, ConditionError(s.error(), "sender link error"));
      return;
    }
    // A peer may also refuse by ending the session: its end, with the reason, follows.
    if (s.session().error()) return;
    link->opened->Complete(base::Error::New("sender link refused by peer: attach without target"));
    if (s.active()) s.close();
    return;
  }
  link->open = true;
  link->opened->Complete();
}

void ProtonConnection::on_sender_error(proton::sender& s) {
  LinkEnded(s, ConditionError(s.error(), "sender link error"));
}

void ProtonConnection::on_sender_close(proton::sender& s) {
  LinkEnded(s, base::Error::New("sender link detached by peer"));
}

// Some peers answer a closing detach with a plain detach.
void ProtonConnection::on_sender_detach(proton::sender& s) {
  LinkEnded(s, base::Error::New("sender link detached by peer"));
}

void ProtonConnection::LinkEnded(proton::sender& s, base::Error err) {
  int id = 0;
  Link* link = FindLink(s, &id);
  if (link == nullptr) return;
  // A link that ends under an open connection, not closed from this side, is as good as a lost
  // connection: the owner reconnects rather than failing the next document on it.
  if (link->closed) {
    link->closed->Complete();
    err = base::Error::New("sender link closed");
  } else if (link->open) {
    ReportLost();
  }
  link->opened->Complete(err);
  FailLinkDeliveries(*link, err);
  links_.erase(id);
}

void ProtonConnection::on_tracker_accept(proton::tracker& t) { FinishDelivery(t, {}); }

void ProtonConnection::on_tracker_reject(proton::tracker& t) {
  FinishDelivery(t, RejectionError(DeliveryOf(t)));
}

// Released and modified outcomes both arrive here.
void ProtonConnection::on_tracker_release(proton::tracker& t) {
  pn_delivery_t* d = DeliveryOf(t);
  bool modified = d && pn_delivery_remote_state(d) == PN_MODIFIED;
  FinishDelivery(
      t, base::Error::New(modified ? "message modified by peer" : "message released by peer"));
}

void ProtonConnection::on_tracker_settle(proton::tracker& t) {
  FinishDelivery(t, base::Error::New("message settled by peer without outcome"));
}

void ProtonConnection::ReportLost() {
  if (lost_reported_) return;
  lost_reported_ = true;
  if (on_lost_) on_lost_();
}

void ProtonConnection::FailSession(const base::Error& err) {
  // A session that ends while not being closed from this side takes the connection with it.
  if (!session_closed_ && !session_failed_ && session_) ReportLost();
  if (!session_failed_) session_failed_ = err;
  if (session_opened_) session_opened_->Complete(session_failed_);
  if (session_closed_) session_closed_->Complete();
  for (auto& [id, link] : links_) {
    if (link.closed) link.closed->Complete();
    link.opened->Complete(session_failed_);
    FailLinkDeliveries(link, session_failed_);
  }
  links_.clear();
}

void ProtonConnection::FailAll(base::Error err) {
  if (!failed_) {
    failed_ = std::move(err);
    ReportLost();
  }
  // No job runs after this: those queued fail now, later ones at once.
  jobs_->End(failed_);
  started_->Complete(failed_);
  opened_->Complete(failed_);
  FailSession(failed_);
  if (closed_) closed_->Complete();
}

}  // namespace amqp_connection
