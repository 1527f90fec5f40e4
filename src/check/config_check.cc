#include "check/config_check.h"

#include <algorithm>
#include <array>
#include <map>

#include "check/run_files_check.h"
#include "core/run_config.h"
#include "errors/error_text_table.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "reply/reply_writer.h"
#include "reply/rotating_trailer.h"
#include "run/route_table.h"
#include "run/startup.h"

namespace kestrail::check {

namespace {

constexpr std::string_view kSetupFile = kSetupFileName;
constexpr std::string_view kRouteFile = kRouteTableName;
constexpr int kFilesDirSetting = 3;
constexpr int kHomeDirSetting = 4;
// An index file is read this far for its text test; catalogue files are small.
constexpr std::size_t kIndexBytesTested = 1 << 20;

const std::array<std::string_view, kSettingCount> kSettingNames = {
    "BBS callsign",   "replies sent from",       "files directory",
    "home directory", "default file size limit", "default split size"};

// A number as the batch renders it, without the sign blank: 1500, 1500.5, 1.234568E+07.
std::string numberText(double value) {
  std::string text = realNumberText(value);
  return text.starts_with(" ") ? text.substr(1) : text;
}

// A text with its control bytes made visible: a tab as <TAB>, others as <1Bh>.
std::string visible(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "<TAB>";
    } else if (code < 32 || code == 127) {
      out += "<" + hexText(code) + "h>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted(std::string_view text) { return "\"" + visible(text) + "\""; }

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A plain decimal number as a sysop writes one: sign, digits, a fraction; blanks inside are
// read through by the batch, so they are allowed here too.
bool isPlainNumber(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  std::size_t at = 0;
  if (at < compact.size() && (compact[at] == '+' || compact[at] == '-')) ++at;
  bool digits = false;
  while (at < compact.size() && compact[at] >= '0' && compact[at] <= '9') ++at, digits = true;
  if (at < compact.size() && compact[at] == '.') {
    ++at;
    while (at < compact.size() && compact[at] >= '0' && compact[at] <= '9') ++at, digits = true;
  }
  return digits && at == compact.size();
}

// The first word, blanks and tabs before it passed over (the batch reads through both).
std::string firstWord(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  std::size_t end = text.find_first_of(" \t", start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

bool looksLikeComment(std::string_view line) {
  std::string start = upperCase(trimLeadingBlanks(line));
  return start.starts_with(";") || start.starts_with("#") || start.starts_with("//") ||
         start.starts_with("'") || start == "REM" || start.starts_with("REM ");
}

// True when every address `later` matches is matched by `earlier` first.
bool takesEveryAddressOf(std::string_view earlier, std::string_view later) {
  if (earlier.empty() || later.empty() || later == "LOCAL") return false;
  if (earlier.back() == '.') return containsText(later, earlier);
  return later.back() != '.' && later.ends_with(earlier);
}

// Runs `read` and turns a failure into the file that could not be read.
template <typename Read>
auto reading(std::string_view file, Read read) {
  try {
    return read();
  } catch (const DosError& error) {
    throw UnreadableFile{std::string(file), error.number()};
  }
}

class Checker {
 public:
  Checker(FileSystem& files, Diagnostics& diagnostics) : files_(files), diagnostics_(diagnostics) {}
  CheckReport run();

 private:
  // Reads the setting lines into settings_ and config_; returns how many there are (at most
  // six) and sets `extraLine` to the line of a seventh, or 0.
  int readSettingLines(long long& extraLine);
  std::string settingValue(int number) const;
  // Returns false when KESTRAIL.CFG has fewer than six settings (nothing more is checked).
  bool checkSettings();
  void checkDirectorySetting(int number, const std::string& prefix);
  void checkNumberSetting(int number, double value);
  void checkRouteTable();
  void checkRule(const std::vector<RouteRule>& rules, std::size_t index);
  void checkCatchAll(const std::vector<RouteRule>& rules, std::size_t index);
  // Returns false when the pattern can never match (nothing more is checked).
  bool checkPattern(const std::vector<RouteRule>& rules, std::size_t index);
  void checkSplitSize(const RouteRule& rule);
  void checkOptions(const RouteRule& rule);
  void checkHomeDirectory();
  void checkRotatingTrailer();
  void checkFilesDirectory();
  void checkNames(const std::string& files, long long filesLine);
  void checkIndexFile(const std::string& name);

  SettingLines settingLines() const {
    return {settings_[kFilesDirSetting - 1].lineNumber, settings_[kHomeDirSetting - 1].lineNumber};
  }
  void warn(std::string file, long long line, std::string text, std::string remedy) {
    report_.warnings.push_back({std::move(file), line, std::move(text), std::move(remedy)});
  }
  void say(std::string_view line) {
    report_.description += line;
    report_.description += "\n";
  }

  FileSystem& files_;
  Diagnostics& diagnostics_;
  RunConfig config_;
  std::array<SettingLine, kSettingCount> settings_{};
  bool byteOrderMark_ = false;          // KESTRAIL.CFG starts with one
  std::vector<std::string> heldFiles_;  // the held reply files the rules name
  CheckReport report_;
};

CheckReport Checker::run() {
  if (!checkSettings()) return report_;
  const ExchangeNames names = exchangeNamesFrom("");
  config_.baseName = names.baseName;
  config_.outboundName = names.outboundName;
  config_.inboundName = names.inboundName;
  checkRouteTable();
  checkHomeDirectory();
  checkFilesDirectory();
  checkWrittenPlaces(files_, config_, settingLines(), heldFiles_, report_.warnings);
  return report_;
}

int Checker::readSettingLines(long long& extraLine) {
  int found = 0;
  extraLine = 0;
  reading(kSetupFile, [&] {
    if (findFirstFile(files_, kSetupFile) != kSetupFile) raiseError(kFileNotFound);
    {
      ByteReader start(files_, kSetupFile);
      byteOrderMark_ = start.read(1, kByteOrderMark.size()) == kByteOrderMark;
      start.close();
    }
    SettingsReader setup(files_);
    try {
      for (; found < kSettingCount; ++found) {
        settings_[static_cast<std::size_t>(found)] = setup.next();
        applySetting(config_, found + 1, settings_[static_cast<std::size_t>(found)].text);
      }
      extraLine = setup.next().lineNumber;
    } catch (const DosError& error) {
      if (error.number() != kInputPastEnd) throw;
    }
    setup.close();
    return 0;
  });
  return found;
}

std::string Checker::settingValue(int number) const {
  switch (number) {
    case 1:
      return visible(config_.bbsCall);
    case 2:
      return visible(config_.replyFromCall);
    case kFilesDirSetting:
    case kHomeDirSetting: {
      const std::string& prefix = number == kFilesDirSetting ? config_.filesDir : config_.homeDir;
      return (prefix.empty() ? std::string("(empty: the working directory)") : visible(prefix)) +
             "  = " + files_.hostPath(prefix.empty() ? "./" : prefix);
    }
    case 5:
      return numberText(config_.defaultFileSizeLimit);
    default:
      return numberText(config_.defaultSplitSize);
  }
}

bool Checker::checkSettings() {
  long long extraLine = 0;
  const int found = readSettingLines(extraLine);
  say(std::string(kSetupFile) + ", its six settings" +
      (byteOrderMark_ ? std::string(" (the byte-order mark it starts with is passed over)") : "") +
      ":");
  for (int number = 1; number <= found; ++number) {
    const SettingLine& setting = settings_[static_cast<std::size_t>(number - 1)];
    const std::string name(kSettingNames[static_cast<std::size_t>(number - 1)]);
    std::string value = settingValue(number);
    say("  line " + padded(std::to_string(setting.lineNumber), 4) + padded(name, 25) +
        (value.empty() ? std::string("(empty)") : value));
    if (looksLikeComment(setting.text)) {
      warn(std::string(kSetupFile), setting.lineNumber,
           "this line looks like a comment, but " + std::string(kSetupFile) +
               " has no comments: it is read as setting " + std::to_string(number) + " (the " +
               name + ")",
           "remove the line: the file holds only the six settings, one per line, in order");
    }
  }
  if (found < kSettingCount) {
    long long line = found == 0 ? 1 : settings_[static_cast<std::size_t>(found - 1)].lineNumber + 1;
    warn(std::string(kSetupFile), line,
         "only " + plural(static_cast<std::size_t>(found), "setting", "settings") +
             ": every run fails with error 62 (Input past end of file)",
         "add the missing settings from the " +
             std::string(kSettingNames[static_cast<std::size_t>(found)]) + " on, one per line");
    say("  (the rest is checked once the file holds six settings)");
    return false;
  }
  if (extraLine != 0) {
    warn(std::string(kSetupFile), extraLine,
         "more than six settings: this line and every line after it are ignored",
         "remove them; the file holds only the six settings, one per line, in order");
  }
  checkDirectorySetting(kFilesDirSetting, config_.filesDir);
  checkDirectorySetting(kHomeDirSetting, config_.homeDir);
  checkNumberSetting(5, numericValue(textSetting(settings_[4].text)));
  checkNumberSetting(6, config_.defaultSplitSize);
  if (config_.defaultSplitSize <= 0) {
    warn(std::string(kSetupFile), settings_[5].lineNumber,
         "the default split size " + numberText(config_.defaultSplitSize) +
             " is not above 0: every reply to a requester that no rule of " +
             std::string(kRouteFile) +
             " gives a split size of its own is cut into one message per line, the first of "
             "them empty",
         "write the number of bytes after which a reply is cut, such as 2000");
  }
  return true;
}

void Checker::checkDirectorySetting(int number, const std::string& prefix) {
  const SettingLine& setting = settings_[static_cast<std::size_t>(number - 1)];
  const std::string name(kSettingNames[static_cast<std::size_t>(number - 1)]);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') {
    warn(std::string(kSetupFile), setting.lineNumber,
         "the " + name + " " + quoted(prefix) +
             " does not end with \"\\\" or \"/\": names are joined to it as they stand, as " +
             quoted(prefix + "KESTRAIL.REP"),
         "end the line with the separator: " + visible(prefix) + "\\");
    return;
  }
  if (!directoryExists(files_, prefix)) {
    warn(std::string(kSetupFile), setting.lineNumber,
         "the " + name + " " + quoted(prefix) + " names no directory (" + files_.hostPath(prefix) +
             " is not one)",
         "create the directory, or correct the line");
  }
}

void Checker::checkNumberSetting(int number, double value) {
  const SettingLine& setting = settings_[static_cast<std::size_t>(number - 1)];
  const std::string text = textSetting(setting.text);
  if (isPlainNumber(text)) return;
  const std::string name(kSettingNames[static_cast<std::size_t>(number - 1)]);
  warn(std::string(kSetupFile), setting.lineNumber,
       "the " + name + " " + quoted(text) + " is not a plain number: it is read as " +
           numberText(value) +
           (number == 5 ? ", which gives " + numberText(config_.defaultFileSizeLimit) : ""),
       "write the number of bytes in digits only, such as " +
           std::string(number == 5 ? "1500" : "2000"));
}

void Checker::checkRouteTable() {
  say("");
  bool exists = reading(kRouteFile, [this] { return routeTableExists(files_); });
  if (!exists) {
    say(std::string(kRouteFile) + ": none, so every requester gets the defaults:");
  }
  std::vector<RouteRule> rules;
  if (exists) {
    reading(kRouteFile, [this, &rules] {
      RouteTableReader table(files_);
      RouteRule rule;
      while (table.next(rule)) rules.push_back(rule);
      table.close();
      return 0;
    });
    say(std::string(kRouteFile) + ", the rules in the order they are tried:");
  }

  std::size_t width = std::string_view("(every address)").size() + 2;
  for (const RouteRule& rule : rules) width = std::max(width, visible(rule.pattern).size() + 2);
  auto limitsText = [](const RouteLimits& limits) {
    std::string held = heldReplyFileName(limits.splitSize);
    std::string target = !limits.holdReplies ? std::string("to the outbound file")
                         : held.empty()      ? std::string("hold, but no held file: outbound")
                                             : "held in " + held;
    return "split " + padded(numberText(limits.splitSize), 7) + "limit " +
           padded(numberText(limits.fileSizeLimit), 7) + target;
  };
  long long firstCatchAll = 0;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RouteRule& rule = rules[i];
    std::string pattern = rule.pattern.empty() ? "(every address)" : visible(rule.pattern);
    std::string line = "  line " + padded(std::to_string(rule.lineNumber), 4) +
                       padded(pattern, width) + limitsText(routeLimits(config_, &rule));
    if (firstCatchAll != 0) line += "  (never reached)";
    say(line);
    // A rule that is never reached is checked all the same: moved up, it would decide.
    checkRule(rules, i);
    const RouteLimits limits = routeLimits(config_, &rule);
    const std::string held = heldReplyFileName(limits.splitSize);
    if (firstCatchAll == 0 && limits.holdReplies && !held.empty() &&
        std::find(heldFiles_.begin(), heldFiles_.end(), held) == heldFiles_.end()) {
      heldFiles_.push_back(held);
    }
    if (rule.pattern.empty() && firstCatchAll == 0) firstCatchAll = rule.lineNumber;
  }
  say("  " + padded(exists ? "no rule matches" : "every address", width + 9) +
      limitsText(routeLimits(config_, nullptr)) + (firstCatchAll != 0 ? "  (never reached)" : ""));
}

void Checker::checkRule(const std::vector<RouteRule>& rules, std::size_t index) {
  const RouteRule& rule = rules[index];
  if (rule.pattern.empty()) {
    checkCatchAll(rules, index);
    return;
  }
  if (!checkPattern(rules, index)) return;
  checkSplitSize(rule);
  checkOptions(rule);
}

void Checker::checkCatchAll(const std::vector<RouteRule>& rules, std::size_t index) {
  const RouteRule& rule = rules[index];
  const std::string file(kRouteFile);
  const std::string& line = rule.line;
  std::string hidden;
  if (index + 1 < rules.size()) {
    hidden = rules.size() - index == 2
                 ? ", so the rule on line " + std::to_string(rules[index + 1].lineNumber) +
                       " is never reached"
                 : ", so the rules on lines " + std::to_string(rules[index + 1].lineNumber) +
                       " to " + std::to_string(rules.back().lineNumber) + " are never reached";
  } else {
    hidden = ", with split size " + numberText(routeLimits(config_, &rule).splitSize);
  }
  const std::string head = " has the empty pattern, which matches every address";
  if (line.empty()) {
    // An empty last line gives what no rule gives: harmless.
    if (index + 1 < rules.size()) {
      warn(file, rule.lineNumber, "an empty line" + head + hidden,
           "delete the empty line, or put \";\" on it");
    }
  } else if (line.front() == ' ') {
    warn(file, rule.lineNumber, "a line that starts with a blank" + head + hidden,
         "remove the blanks before the pattern");
  } else if (containsText(line, "\t")) {
    warn(file, rule.lineNumber,
         "a tab, not a blank, separates the pattern from the split size; without a blank the "
         "line" +
             head + hidden,
         "put a blank, not a tab, between the pattern and the split size");
  } else {
    warn(file, rule.lineNumber, "a line of one word" + head + hidden,
         "put a blank and the split size after the pattern, or make the line a comment with "
         "\";\"");
  }
}

bool Checker::checkPattern(const std::vector<RouteRule>& rules, std::size_t index) {
  const RouteRule& rule = rules[index];
  const std::string file(kRouteFile);
  if (containsText(rule.pattern, "\t")) {
    warn(file, rule.lineNumber,
         "a tab, not a blank, follows the pattern, so the pattern is " + quoted(rule.pattern) +
             ", which no address holds: the rule never matches",
         "put a blank, not a tab, between the pattern and the split size");
    return false;
  }
  bool control = std::any_of(rule.pattern.begin(), rule.pattern.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 32; });
  if (control) {
    warn(file, rule.lineNumber,
         "the pattern " + quoted(rule.pattern) +
             " holds a control byte, which no address holds: the rule never matches",
         "retype the pattern without control characters");
    return false;
  }
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    if (takesEveryAddressOf(rules[earlier].pattern, rule.pattern)) {
      warn(file, rule.lineNumber,
           "the pattern " + quoted(rule.pattern) +
               " never decides: every address it matches is taken first by " +
               quoted(rules[earlier].pattern) + " on line " +
               std::to_string(rules[earlier].lineNumber),
           "move this rule above line " + std::to_string(rules[earlier].lineNumber) +
               ", or remove it");
      break;
    }
  }
  return true;
}

void Checker::checkSplitSize(const RouteRule& rule) {
  const std::string file(kRouteFile);
  const std::string defaultSplit = numberText(config_.defaultSplitSize);
  const std::string rest = trimLeadingBlanks(middlePart(rule.line, rule.pattern.size() + 1));
  const std::string word = firstWord(rest);
  if (word.empty() || (!isPlainNumber(word) && numericValue(rest) == 0 &&
                       (upperCase(word) == "HOLD" || word.starts_with("*")))) {
    warn(file, rule.lineNumber,
         "the rule has no split size, so the default split size " + defaultSplit + " applies",
         "write the split size after the pattern: " + visible(rule.pattern) + " 2000");
  } else if (!isPlainNumber(word)) {
    double value = numericValue(rest);
    warn(file, rule.lineNumber,
         "the split size " + quoted(word) + " is not a number: it is read as " + numberText(value) +
             (value == 0 ? ", so the default split size " + defaultSplit + " applies" : ""),
         "write the split size in digits, such as " + visible(rule.pattern) + " 2000");
  } else if (numericValue(rest) != numericValue(word)) {
    warn(file, rule.lineNumber,
         "the numbers after the pattern run together (blanks inside a number are read "
         "through): the split size is read as " +
             numberText(routeLimits(config_, &rule).splitSize),
         "write one number after the pattern; the options are HOLD and *factor");
  }
  const Real split = routeLimits(config_, &rule).splitSize;
  if (numericValue(rest) < 0 && split <= 0) {
    warn(file, rule.lineNumber,
         "the split size " + numberText(split) +
             " is below 0: every reply to these requesters is cut into one message per line, "
             "the first of them empty",
         "write the number of bytes after which a reply is cut, such as " + visible(rule.pattern) +
             " 2000");
  }
}

void Checker::checkOptions(const RouteRule& rule) {
  const std::string file(kRouteFile);
  const std::string& line = rule.line;
  const RouteLimits limits = routeLimits(config_, &rule);
  std::size_t star = findText(line, "*");
  if (star != 0 && !isPlainNumber(firstWord(trimLeadingBlanks(middlePart(line, star + 1))))) {
    warn(file, rule.lineNumber,
         "the factor after \"*\" is not a number, so the default file size limit " +
             numberText(config_.defaultFileSizeLimit) + " applies",
         "write the factor right after the \"*\", such as *2");
  }
  if (containsText(upperCase(rule.pattern), "HOLD") &&
      !containsText(upperCase(middlePart(line, rule.pattern.size() + 1)), "HOLD")) {
    warn(file, rule.lineNumber,
         "the pattern " + quoted(rule.pattern) +
             " holds the letters HOLD, which make the rule a hold rule",
         "if the replies are not meant to be held, move those requesters to a rule of "
         "their own or accept the held file " +
             heldReplyFileName(limits.splitSize));
  }
  if (limits.holdReplies && heldReplyFileName(limits.splitSize).empty()) {
    warn(file, rule.lineNumber,
         "the split size " + numberText(limits.splitSize) +
             " gives no valid held file name, so the held replies go to the outbound file",
         "use a whole split size of at most eight digits, such as 2000 (held in 2000.OUT)");
  }
}

void Checker::checkHomeDirectory() {
  say("");
  const std::string home = config_.homeDir;
  const long long homeLine = settings_[kHomeDirSetting - 1].lineNumber;
  say("Home directory " + (home.empty() ? std::string("(the working directory)") : visible(home)) +
      ":");
  auto countLines = [this](const std::string& name) {
    return reading(name, [this, &name] {
      TextReader file(files_, name);
      std::size_t lines = 0;
      while (!file.atEnd()) {
        file.readLine();
        ++lines;
      }
      file.close();
      return lines;
    });
  };

  const std::string information = home + "KESTRAIL.REP";
  if (findFirstFile(files_, information) != "KESTRAIL.REP") {
    say("  KESTRAIL.REP  missing");
    warn(std::string(kSetupFile), homeLine,
         visible(information) +
             " is missing: information and help requests get the notice that it has not been "
             "provided",
         "write the information text into " + visible(information));
  } else {
    say("  KESTRAIL.REP  " + plural(countLines(information), "line", "lines"));
  }

  const std::string trailer = staticTrailerName(config_);
  if (findFirstFile(files_, trailer) != "KESTRAIL.TRL") {
    say("  KESTRAIL.TRL  missing (the first reply creates it empty)");
  } else {
    say("  KESTRAIL.TRL  " + plural(countLines(trailer), "line", "lines"));
  }
  checkRotatingTrailer();
}

void Checker::checkRotatingTrailer() {
  const std::string name = rotatingTrailerName(config_);
  if (findFirstFile(files_, name) != "ROTATE.TRL") {
    say("  ROTATE.TRL    missing (replies carry no rotating line)");
    return;
  }
  std::vector<std::string> lines = reading(name, [this, &name] {
    TextReader file(files_, name);
    std::vector<std::string> read;
    while (!file.atEnd()) read.push_back(file.readLine());
    file.close();
    return read;
  });
  if (lines.empty()) {
    say("  ROTATE.TRL    empty");
    warn(visible(name), 1, "the rotating trailer list is empty, so replies carry no rotating line",
         "write a counter line \" 2     Rotate count\" and one trailer line per line after it");
    return;
  }
  if (!isRotateCounterLine(lines.front())) {
    say("  ROTATE.TRL    no counter line, " +
        plural(lines.size(), "trailer line", "trailer lines"));
    warn(visible(name), 1,
         "the first line " + quoted(lines.front()) +
             " is not a counter line: the first reply puts \" 2     Rotate count\" in front of "
             "the list (through ROTATE.TMP)",
         "put the line \" 2     Rotate count\" at the top of the list yourself");
    return;
  }
  const std::size_t trailerLines = lines.size() - 1;
  const double next = nextRotatingLineNumber(lines.front());
  std::string where = static_cast<double>(lines.size()) < next
                          ? "past the end: the next reply takes the last line, then line 2"
                          : "the next reply takes line " + numberText(next);
  say("  ROTATE.TRL    counter " + numberText(numericValue(lines.front())) + " (" + where + "), " +
      plural(trailerLines, "trailer line", "trailer lines"));
  if (trailerLines == 0) {
    warn(visible(name), 1,
         "the list holds only its counter line, so replies carry no rotating line",
         "add trailer lines after the counter line, one per line");
  }
}

void Checker::checkFilesDirectory() {
  say("");
  const std::string files = config_.filesDir;
  const long long filesLine = settings_[kFilesDirSetting - 1].lineNumber;
  say("Files directory " +
      (files.empty() ? std::string("(the working directory)") : visible(files)) + ":");
  if (!files.empty() && files.back() != '\\' && files.back() != '/') {
    say("  not checked: the setting does not end with a separator");
    return;
  }
  if (!directoryExists(files_, files)) {
    say("  not there");
    return;
  }
  std::size_t seen = 0;
  for (FileSearch search(files_, files + "*.*"); !search.next().empty();) ++seen;
  std::vector<std::string> indexes;
  for (FileSearch search(files_, files + "*.IDX");;) {
    std::string name = search.next();
    if (name.empty()) break;
    indexes.push_back(name);
  }
  say("  " + plural(seen, "file", "files") + " kestrail can see");
  std::string indexLine = "  index files:";
  for (const std::string& name : indexes) indexLine += " " + name;
  say(indexes.empty() ? std::string("  no index files (*.IDX): INDEX searches find nothing")
                      : indexLine);

  checkNames(files, filesLine);
  for (const std::string& name : indexes) checkIndexFile(files + name);
  reading(files, [this] {
    checkPublishedFiles(files_, config_, settingLines(), report_.warnings);
    checkSentLines(files_, config_, report_.warnings);
    return 0;
  });
}

// Every regular file the search passes over, and names that differ only in letter case.
void Checker::checkNames(const std::string& files, long long filesLine) {
  std::vector<DirectoryEntry> entries = listDirectoryEntries(files_, files);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return compareTexts(a.name, b.name) < 0;
  });
  std::map<std::string, std::vector<std::string>> byName;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.regularFile) continue;
    switch (shortNameFault(entry.name)) {
      case NameFault::none:
        byName[upperCase(entry.name)].push_back(entry.name);
        break;
      case NameFault::form:
        warn(std::string(kSetupFile), filesLine,
             "kestrail cannot see " + quoted(entry.name) +
                 " in the files directory: its name is not of the 8.3 form",
             "rename it to at most 8 characters, a dot and at most 3 more, such as README.TXT");
        break;
      case NameFault::character:
        warn(std::string(kSetupFile), filesLine,
             "kestrail cannot see " + quoted(entry.name) +
                 " in the files directory: its name holds a blank, a control byte or one of "
                 "\" * + , / : ; < = > ? [ \\ ] |",
             "rename it with letters, digits and such characters as - _ $ ! only");
        break;
    }
  }
  for (const auto& [upper, names] : byName) {
    if (names.size() < 2) continue;
    std::string list;
    for (const std::string& name : names) {
      if (!list.empty()) list += ", ";
      list += quoted(name);
    }
    std::string path = files_.hostPath(files + upper);
    std::string sent = path.substr(path.find_last_of('/') + 1);
    // A text built once per warning given: its temporary strings cost nothing worth saving.
    warn(std::string(kSetupFile), filesLine,
         // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
         "the files " + list + " differ only in letter case: kestrail sees one " + upper +
             " and sends " + quoted(sent),
         "keep one of them, or rename the others");
  }
}

void Checker::checkIndexFile(const std::string& name) {
  // Lines are counted as every text file's end (at CR LF, a lone CR or a lone LF); a Ctrl-Z ends
  // the file. Any control byte but tab and form feed, a NUL among them, marks a file that is not
  // text, whose bytes an INDEX search would send on the air.
  reading(name, [&] {
    ByteReader file(files_, name);
    const std::int64_t length = file.length();
    long long line = 1;
    bool afterReturn = false;
    for (std::int64_t position = 1; position <= length;) {
      const std::string chunk = file.read(position, 65536);
      if (chunk.empty()) break;
      for (char c : chunk) {
        auto code = static_cast<unsigned char>(c);
        if (code == 0x1A) {  // the end marker: nothing after it is read
          file.close();
          return 0;
        }
        if (c == '\n' && !afterReturn) ++line;
        afterReturn = c == '\r';
        if (afterReturn) ++line;
        if (code < 32 && c != '\r' && c != '\n' && c != '\t' && c != '\f') {
          file.close();
          warn(visible(name), line,
               "not a text file (byte " + std::string(code < 16 ? "0" : "") + hexText(code) +
                   "h): an INDEX search would send its bytes on the air",
               "keep only text catalogue lines in *.IDX files, or rename this file");
          return 0;
        }
      }
      position += static_cast<std::int64_t>(chunk.size());
      if (static_cast<std::size_t>(position) > kIndexBytesTested) break;
    }
    file.close();
    return 0;
  });
}

}  // namespace

CheckReport checkWorkingDirectory(FileSystem& files, Diagnostics& diagnostics) {
  return Checker(files, diagnostics).run();
}

std::string routeReport(FileSystem& files, Diagnostics& diagnostics, std::string_view address) {
  RunConfig config;
  reading(kSetupFile, [&] {
    if (findFirstFile(files, kSetupFile) != kSetupFile) raiseError(kFileNotFound);
    readSettings(files, diagnostics, config);
    return 0;
  });
  const bool exists = reading(kRouteFile, [&files] { return routeTableExists(files); });
  RouteChoice choice = reading(kRouteFile, [&] { return chooseRoute(files, config, address); });
  std::string decidedBy =
      !exists ? "no " + std::string(kRouteFile) + ": the defaults of KESTRAIL.CFG"
      : choice.ruleMatched
          ? std::string(kRouteFile) + " line " + std::to_string(choice.rule.lineNumber) + ": " +
                visible(choice.rule.line)
          : "no rule of " + std::string(kRouteFile) + " matches: the defaults of KESTRAIL.CFG";
  const RouteLimits& limits = choice.limits;
  std::string held = heldReplyFileName(limits.splitSize);
  std::string target = !limits.holdReplies ? std::string("the outbound file")
                       : held.empty()
                           ? std::string("the outbound file (the split size names no held file)")
                           : held +
                                 " (information and catalogue replies; file replies go to the "
                                 "outbound file)";
  return "address          " + visible(address) + "\n" + "decided by       " + decidedBy + "\n" +
         "file size limit  " + numberText(limits.fileSizeLimit) + "\n" + "split size       " +
         numberText(limits.splitSize) + "\n" + "hold             " +
         (limits.holdReplies ? "yes" : "no") + "\n" + "replies go to    " + target + "\n";
}

std::string warningText(const Warning& warning) {
  return warning.file + (warning.line == 0 ? "" : ":" + std::to_string(warning.line)) +
         ": warning: " + warning.text + "\n  fix: " + warning.remedy + "\n";
}

std::string visibleText(std::string_view text) { return visible(text); }

std::string unreadableText(const UnreadableFile& failure) {
  std::string text = errorTextFor(failure.errorNumber);
  return visible(failure.file) + ": cannot be read: error " + std::to_string(failure.errorNumber) +
         (text.empty() ? "" : " (" + text + ")");
}

}  // namespace kestrail::check
