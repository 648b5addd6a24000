#include "components/amqp_connection/job_queue.h"

#include <exception>
#include <utility>

namespace amqp_connection {

void JobQueue::Attach(proton::work_queue* work_queue) {
  std::lock_guard lock(mu_);
  if (ended_) return;
  work_queue_ = work_queue;
  if (!jobs_.empty() && !Wake()) ended_ = base::Error::New("connection is closed");
}

base::Error JobQueue::Post(const std::shared_ptr<Completion>& done, std::function<void()> fn) {
  std::vector<Job> refused;
  base::Error err;
  {
    std::lock_guard lock(mu_);
    if (ended_) return ended_;
    jobs_.push_back(Job{done, std::move(fn)});
    // One wake-up of the client thread serves every job queued until it runs them. The work
    // queue is used under the lock, so that End can take it away.
    if (work_queue_ == nullptr || woken_ || Wake()) return {};
    ended_ = base::Error::New("connection is closed");
    err = ended_;
    refused.swap(jobs_);
    work_queue_ = nullptr;
  }
  // This job is refused with the others; its caller hears of it through the error alone.
  refused.pop_back();
  for (Job& job : refused) {
    if (job.done) job.done->Complete(err);
  }
  return err;
}

bool JobQueue::Wake() {
  woken_ = work_queue_->add([this] { Run(); });
  return woken_;
}

void JobQueue::Run() {
  {
    std::lock_guard lock(mu_);
    woken_ = false;
    running_.swap(jobs_);
  }
  for (Job& job : running_) {
    // Nothing may leave the client thread: it would end the container.
    try {
      job.fn();
    } catch (const std::exception& e) {
      if (job.done) job.done->Complete(base::Error::New(e.what()));
    } catch (...) {
      if (job.done) job.done->Complete(base::Error::New("unknown exception in a client job"));
    }
  }
  running_.clear();
}

void JobQueue::End(const base::Error& err) {
  std::vector<Job> left;
  base::Error why;
  {
    std::lock_guard lock(mu_);
    if (!ended_) ended_ = err;
    why = ended_;
    work_queue_ = nullptr;
    left.swap(jobs_);
  }
  for (Job& job : left) {
    if (job.done) job.done->Complete(why);
  }
}

base::Error JobQueue::Ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

}  // namespace amqp_connection
