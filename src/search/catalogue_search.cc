#include "search/catalogue_search.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"
#include "search/directory_listing.h"
#include "search/index_search.h"
#include "search/search_argument.h"
#include "search/search_reply.h"

namespace kestrail {

namespace {

// The part count starts with room for the greeting when there is a name to greet.
constexpr long long kGreetingAllowance = 40;

// The sysop's static trailer without its final line end: of a text longer than three bytes, a
// final lone LF or lone CR goes, or else the last two bytes. Opening it for binary access
// creates it empty when it is missing. The text ends at its first Ctrl-Z, as every text file
// does: a DOS end marker copied into the reply would make the next append start inside this
// message and overwrite its end. A lone LF or CR inside goes out as CR LF, as every line the
// program writes ends.
// The trailer is read once a run while it stays unchanged (FileSystem::keptText).
std::string staticTrailerText(FileSystem& files, const RunConfig& config, RunJournal& journal) {
  const std::string& name = journal.opening(staticTrailerName(config));
  std::string text;
  if (const auto kept = files.keptText(name, KeptOpen::createForWriting, kMostKeptBytes)) {
    text = *kept;
  } else {
    BinaryFile trailer(files, name);
    text = trailer.read(1, static_cast<std::size_t>(trailer.length()));
    trailer.close();
  }
  text.erase(std::min(text.find('\x1a'), text.size()));
  // NUL bytes are dropped, as every text file's are when its lines are read.
  std::erase(text, '\0');
  if (text.size() <= 3) return "";
  const bool loneEnd = !text.ends_with("\r\n") && (text.back() == '\n' || text.back() == '\r');
  text.resize(text.size() - (loneEnd ? 1 : 2));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool loneLineFeed = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    const bool loneReturn = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
    if (loneLineFeed || loneReturn) {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

LogStatus CatalogueSearch(FileSystem& files, const RunConfig& config, RequestMessage& request,
                          RunJournal& journal, std::string_view searchArgument, RequestKind kind) {
  const std::string cleaned = cleanSearchArgument(searchArgument);
  std::optional<std::string> contentText;
  if (kind == RequestKind::filteredListing) contentText = contentSearchText(request.subjectWords);
  const long long initialCount =
      nameIsPresentByLength(request.senderName)
          ? static_cast<long long>(request.senderName.size()) + kGreetingAllowance
          : 0;

  std::string trailerText = staticTrailerText(files, config, journal);
  request.trailerLine = trailerText + config.crlf + takeRotatingLine(files, config, journal) +
                        config.crlf + config.bannerText;

  ReplyWriter writer(files, config, request, journal);
  writer.openReplyFile(HonourHold::yes, RecordName::yes);
  writer.writeLine(request.replyCommandLine);
  writer.writeLine("Re: " + config.baseName + " > " + outputSafe(request.subject));

  SearchReply reply{config, request, writer, PartCutter(request.splitSize, initialCount),
                    " >  " + outputSafe(config.filesDir + cleaned)};
  LogStatus status = LogStatus::ok;
  if (kind == RequestKind::indexSearch) {
    writeIndexSearch(reply, cleaned);
  } else {
    status = writeDirectoryListing(reply, cleaned, contentText);
    request.unreadFile = std::move(reply.unreadFile);
  }

  writer.finishReply();
  return status;
}

}  // namespace kestrail
