#include "samd/clients.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "samd/service.h"

namespace kestrail::samd {
namespace {

// Descriptors kept for other uses: the standard streams, the listener, the signalfd, the reload
// pipes, a callbook file being read.
constexpr rlim_t kReservedFiles = 16;
// How long accepting pauses when the process is out of descriptors and none can be freed.
constexpr std::chrono::milliseconds kAcceptPause{100};

enum class Next { wait, close };

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Sends what the socket takes now; `close` once the answer is out or cannot go out.
Next sendPending(Client& client) {
  while (client.sent < client.answer.size()) {
    ssize_t n = ::send(client.fd, client.answer.data() + client.sent,
                       client.answer.size() - client.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.sent += static_cast<std::size_t>(n);
    } else if (n < 0 && wouldBlock()) {
      return Next::wait;
    } else if (n >= 0 || errno != EINTR) {
      return Next::close;
    }
  }
  return Next::close;
}

// Reads what has arrived; once the call is whole, answers it. A call that ends early or is
// malformed is dropped without an answer.
Next readArrived(Client& client, const Callbook& callbook, std::uint8_t identifier) {
  char chunk[4096];
  while (client.call.progress() == CallReader::Progress::incomplete) {
    ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      client.call.take(std::string_view(chunk, static_cast<std::size_t>(n)));
    } else if (n < 0 && wouldBlock()) {
      return Next::wait;
    } else if (n == 0 || errno != EINTR) {
      return Next::close;
    }
  }
  if (client.call.progress() == CallReader::Progress::malformed) return Next::close;
  Answer answer = answerCall(callbook, identifier, client.call.registers(), client.call.request(),
                             client.call.replyLength());
  client.answer = encodeAnswer(answer.registers, answer.bytes);
  return sendPending(client);
}

// The process at the other end of a connection; 0 when the system does not say.
pid_t peerOf(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

}  // namespace

std::size_t clientLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 64;
  const rlim_t wanted = kMaxClients + kReservedFiles;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return kMaxClients;
  if (files.rlim_cur <= 2 * kReservedFiles) return std::max<std::size_t>(1, files.rlim_cur / 2);
  return static_cast<std::size_t>(files.rlim_cur - kReservedFiles);
}

Clients::Clients(std::size_t limit, std::chrono::milliseconds deadline)
    : limit_(std::max<std::size_t>(limit, 1)), deadline_(deadline) {}

Clients::~Clients() {
  for (Client& client : clients_) {
    if (client.fd >= 0) ::close(client.fd);
  }
}

std::size_t Clients::heldFor(pid_t peer) const {
  const auto held = perPeer_.find(peer);
  return held == perPeer_.end() ? 0 : held->second;
}

void Clients::close(Client& client) {
  if (client.fd < 0) return;
  ::close(client.fd);
  client.fd = -1;
  const auto held = perPeer_.find(client.peer);
  if (held != perPeer_.end() && --held->second == 0) perPeer_.erase(held);
}

void Clients::removeClosed() {
  std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
}

void Clients::closeOldest() {
  close(clients_.front());
  clients_.pop_front();
}

void Clients::makeRoom() {
  // The peer with the most connections; of equals, the one holding the oldest.
  pid_t heaviest = clients_.front().peer;
  for (const Client& client : clients_) {
    if (heldFor(client.peer) > heldFor(heaviest)) heaviest = client.peer;
  }
  std::size_t toClose = std::max<std::size_t>(1, heldFor(heaviest) / 2);
  for (Client& client : clients_) {
    if (toClose == 0) break;
    if (client.peer != heaviest || client.fd < 0) continue;
    close(client);
    --toClose;
  }
  removeClosed();
}

void Clients::acceptWaiting(int listener, SocketClock::time_point now, const Callbook& callbook,
                            std::uint8_t identifier) {
  for (std::size_t accepted = 0; accepted < kAcceptsPerRound;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      ++accepted;
      if (clients_.size() >= limit_) makeRoom();
      clients_.push_back(Client{fd, peerOf(fd), now + deadline_, {}, {}, 0});
      ++perPeer_[clients_.back().peer];
      // Most calls are whole by now, and most flooding connections already closed.
      if (readArrived(clients_.back(), callbook, identifier) == Next::close) {
        close(clients_.back());
        clients_.pop_back();
      }
    } else if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
      continue;
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      if (clients_.empty()) {
        pausedUntil_ = now + kAcceptPause;
        return;
      }
      makeRoom();
    } else {
      return;  // none left waiting
    }
  }
}

void Clients::watch(std::vector<pollfd>& watched) const {
  for (const Client& client : clients_) {
    auto events = static_cast<short>(client.answer.empty() ? POLLIN : POLLOUT);
    watched.push_back(pollfd{client.fd, events, 0});
  }
}

void Clients::serve(std::span<const pollfd> ready, const Callbook& callbook,
                    std::uint8_t identifier) {
  for (std::size_t i = 0; i < ready.size() && i < clients_.size(); ++i) {
    if (ready[i].revents == 0) continue;
    Client& client = clients_[i];
    Next next =
        client.answer.empty() ? readArrived(client, callbook, identifier) : sendPending(client);
    if (next == Next::close) close(client);
  }
  removeClosed();
}

void Clients::closeExpired(SocketClock::time_point now) {
  while (!clients_.empty() && clients_.front().deadline <= now) closeOldest();
}

int Clients::msUntilNextEvent(SocketClock::time_point now) const {
  SocketClock::time_point next = SocketClock::time_point::max();
  if (!clients_.empty()) next = clients_.front().deadline;
  if (!accepting(now)) next = std::min(next, pausedUntil_);
  if (next == SocketClock::time_point::max()) return -1;
  if (next <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

}  // namespace kestrail::samd
