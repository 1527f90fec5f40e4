#pragma once
// The connections of the service's clients: many at once, all non-blocking, each with its own
// deadline, so that an idle, slow or stuck client never delays another.

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/socket_io.h"
#include "samd/call_reader.h"
#include "samd/callbook.h"

namespace kestrail::samd {

// The most connections the service holds at once.
inline constexpr std::size_t kMaxClients = 4096;
// The most connections taken from the listener in one round, before the held ones are served.
inline constexpr std::size_t kAcceptsPerRound = 256;

// How many connections this process can hold: kMaxClients, or fewer when the open-file limit
// (RLIMIT_NOFILE, whose soft limit is first raised as far as needed and allowed) is lower.
std::size_t clientLimit();

// One connection: its call as far as it has come, then its answer as far as it has gone out.
struct Client {
  int fd = -1;
  pid_t peer = 0;  // the process that connected (all clients run as the service's own user)
  SocketClock::time_point deadline;
  CallReader call;
  std::string answer;  // the answer frame, once the call is whole
  std::size_t sent = 0;
};

class Clients {
 public:
  // `deadline`: the time each client has, from its connection to the end of its answer.
  Clients(std::size_t limit, std::chrono::milliseconds deadline);
  ~Clients();
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  // Accepts the waiting connections, up to kAcceptsPerRound, and reads each at once: a call
  // already there is answered then, and a connection already closed goes, so a flood of short
  // connections holds no room. When the limit is reached, or the process runs out of
  // descriptors, the peer holding the most connections gives up the older half of them: one
  // peer that floods the service crowds out only itself.
  void acceptWaiting(int listener, SocketClock::time_point now, const Callbook& callbook,
                     std::uint8_t identifier);
  // False for a moment after the process ran out of descriptors with no connection to close.
  bool accepting(SocketClock::time_point now) const { return now >= pausedUntil_; }
  // Appends one entry per connection, in the order serve() takes them back.
  void watch(std::vector<pollfd>& watched) const;
  // Reads and answers on the connections whose entries (as watch() appended them) are ready,
  // and closes those that are done.
  void serve(std::span<const pollfd> ready, const Callbook& callbook, std::uint8_t identifier);
  // Closes the connections whose deadline has passed, unanswered.
  void closeExpired(SocketClock::time_point now);
  // Milliseconds until the next deadline or the end of a pause in accepting; -1 when none.
  int msUntilNextEvent(SocketClock::time_point now) const;
  std::size_t size() const { return clients_.size(); }
  // The connections held for `peer`.
  std::size_t heldFor(pid_t peer) const;

 private:
  void close(Client& client);
  void closeOldest();
  void makeRoom();
  void removeClosed();

  std::deque<Client> clients_;  // oldest first, which is also the order of their deadlines
  std::unordered_map<pid_t, std::size_t> perPeer_;  // open connections by peer
  std::size_t limit_;
  std::chrono::milliseconds deadline_;
  SocketClock::time_point pausedUntil_;
};

}  // namespace kestrail::samd
