#include "callsign/callsign_lookup.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "callsign/multiplex_call.h"
#include "platform/diagnostics.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {
namespace {

constexpr auto kDefaultMultiplexBase = static_cast<std::uint16_t>(kDefaultIdentifier << 8);
constexpr std::size_t kQueryReplySize = 600;
constexpr std::size_t kPreliminaryReplySize = 100;

// Identifier from SAMAPI (decimal 1 to 255) in the high byte; 9900h when SAMAPI is not above 0.
// An identifier above 255 names no multiplex slot at all: the service counts as not installed.
std::optional<std::uint16_t> multiplexBase() {
  double value = numericValue(environmentValue("SAMAPI"));
  if (!(value > 0)) return kDefaultMultiplexBase;
  if (value >= 256) return std::nullopt;
  long long identifier = roundHalfEven(value);
  if (identifier > 255) return std::nullopt;
  return static_cast<std::uint16_t>(identifier << 8);
}

// Present when the returned AX in hexadecimal ends in "01": AL = 01h with AH not 00h.
bool servicePresent(std::uint16_t ax) { return (ax & 0xFF) == 0x01 && (ax >> 8) != 0; }

// AX as given; BX, CX, DX, BP and the flags cleared; the segment and index registers untouched.
void loadWorkingRegisters(Registers& registers, std::uint16_t ax) {
  registers.ax = ax;
  registers.bx = registers.cx = registers.dx = registers.bp = 0;
  registers.flags = 0;
}

// "2 seconds", "1 second", "0.25 seconds".
std::string secondsText(std::chrono::milliseconds span) {
  const long long ms = span.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(ms % 1000 + 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + (ms == 1000 ? " second" : " seconds");
}

std::string trustProblem(DirectoryTrust trust) {
  switch (trust) {
    case DirectoryTrust::notADirectory:
      return "is not a directory";
    case DirectoryTrust::foreignOwner:
      return "is not owned by you or root";
    case DirectoryTrust::writableByOthers:
      return "is writable by group or others";
    default:
      return "failed a trust check";
  }
}

// What an unanswered or refused call means for the run; each diagnostic is told once.
void noteOutcome(CallsignClient& client, CallOutcome outcome, DirectoryTrust trust,
                 std::uint8_t identifier) {
  if (outcome == CallOutcome::timedOut && !std::exchange(client.givenUp, true)) {
    writeDiagnostic(client.diagnostics, "the callsign service did not answer within " +
                                            secondsText(client.deadline) +
                                            "; replies of this run go out without names");
  } else if (outcome == CallOutcome::untrustedDirectory &&
             !std::exchange(client.toldUntrustedDirectory, true)) {
    writeDiagnostic(client.diagnostics, "the callsign service's directory " + multiplexDirectory() +
                                            " is not trusted: it " + trustProblem(trust) +
                                            "; replies go out without names");
  } else if (outcome == CallOutcome::noSocket && !environmentValue("SAMAPI").empty() &&
             !std::exchange(client.toldNoService, true)) {
    writeDiagnostic(client.diagnostics, "SAMAPI is set, but no callsign service listens at " +
                                            multiplexSocketPath(multiplexDirectory(), identifier) +
                                            "; replies go out without names");
  }
}

// Raises the interrupt with the client's registers, unless the run has given up on the service
// (then the registers and the reply stay as they are, as after an unanswered call).
// A call that went wrong in a way no diagnostic of its own tells (an unanswered call and an
// untrusted directory are told, and so the run's replies go out without names): an answer cut
// short or malformed, a service of another user, or, other than `ordinary`, nobody listening.
bool failedUntold(CallOutcome outcome, CallOutcome ordinary) {
  if (outcome == ordinary) return false;
  return outcome == CallOutcome::malformed || outcome == CallOutcome::untrustedPeer ||
         outcome == CallOutcome::noSocket;
}

// How the call ended (timedOut without a call once the run has given up).
CallOutcome raise(CallsignClient& client, std::string_view request, std::string& reply) {
  if (client.givenUp) return CallOutcome::timedOut;
  DirectoryTrust trust = DirectoryTrust::trusted;
  auto identifier = static_cast<std::uint8_t>(client.registers.ax >> 8);
  CallOutcome outcome =
      multiplexInterrupt(client.registers, request, reply, client.deadline, &trust);
  noteOutcome(client, outcome, trust, identifier);
  return outcome;
}

CallOutcome serviceRequest(CallsignClient& client, std::uint16_t base, std::string_view request,
                           std::string& reply) {
  Registers& registers = client.registers;
  loadWorkingRegisters(registers, static_cast<std::uint16_t>(base + 1));
  // The layer carries both buffers with the call; their far addresses are nominal.
  registers.ds = registers.si = 0;
  registers.es = registers.di = 0;
  return raise(client, request, reply);
}

// Lower case, then upper case for the first character and every one directly after a blank.
std::string capitalised(std::string_view text) {
  std::string result = lowerCase(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (i == 0 || result[i - 1] == ' ') result[i] = upperCaseChar(result[i]);
  }
  return result;
}

}  // namespace

void LookupCounts::add(const LookupCounts& other) {
  answered += other.answered;
  failed += other.failed;
}

std::string mostLookupsFailedText(const LookupCounts& counts) {
  const long long made = counts.answered + counts.failed;
  if (counts.failed * 2 <= made) return "";
  return "the callsign service failed " + std::to_string(counts.failed) + " of " +
         std::to_string(made) + " name lookups; those replies went out without names";
}

void CallsignLookup(CallsignClient& client, std::string& callsign, std::string& name) {
  if (client.givenUp) return;  // as without the service
  std::optional<std::uint16_t> base = multiplexBase();
  if (!base) return;

  // Installation check: SI, DI, DS and ES keep whatever the last call left in them.
  loadWorkingRegisters(client.registers, *base);
  std::string noBuffer;
  const CallOutcome check = raise(client, "", noBuffer);
  // Nobody listening is no service installed.
  if (failedUntold(check, CallOutcome::noSocket)) ++client.lookups.failed;
  if (check != CallOutcome::answered || !servicePresent(client.registers.ax)) return;

  std::string preliminaryReply(kPreliminaryReplySize, ' ');
  CallOutcome worst = serviceRequest(client, *base, "\x03", preliminaryReply);

  std::string reply(kQueryReplySize, ' ');
  {
    // Made in one piece and upper-cased where it lies, and gone before the callsign is
    // upper-cased: a callsign can be very long, and is then held no more than twice.
    constexpr std::string_view kQueryHead("\x04\0\0\0\0\x3F", 6);
    std::string query;
    query.reserve(kQueryHead.size() + callsign.size() + 501);
    query += kQueryHead;
    query += callsign;
    std::transform(query.begin() + static_cast<std::ptrdiff_t>(kQueryHead.size()), query.end(),
                   query.begin() + static_cast<std::ptrdiff_t>(kQueryHead.size()), upperCaseChar);
    query.append(500, ' ');
    query += '\0';
    const CallOutcome queried = serviceRequest(client, *base, query, reply);
    if (worst == CallOutcome::answered) worst = queried;
  }
  if (worst == CallOutcome::answered) ++client.lookups.answered;
  if (failedUntold(worst, CallOutcome::answered)) ++client.lookups.failed;

  std::transform(callsign.begin(), callsign.end(), callsign.begin(), upperCaseChar);
  std::transform(reply.begin(), reply.end(), reply.begin(), upperCaseChar);
  if (!containsText(reply, callsign)) {
    name.clear();
    return;
  }
  std::string field = reply.substr(kNameOffset, kNameFieldSize);
  std::size_t end = field.find('\0');
  name = end == std::string::npos ? std::string() : capitalised(field.substr(0, end));
}

}  // namespace kestrail
