/*
 * Converts a release stamp to and from the one-line JSON of a signature's trusted comment. The
 * expiry is a count of seconds in memory and a UTC text in the comment, so writing goes through
 * utc_text and reading through read_utc_text. The two must keep agreeing on the form, or comments
 * written here stop being readable.
 */
#include "update/release/release_stamp.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_members.h"

namespace velmor::update {

namespace {

// Written into each comment and demanded on reading, so a changed value refuses every comment
// signed with the earlier one.
constexpr std::string_view kStampType = "velmor-release";

// Digits only, exactly as many as the text has.
std::optional<int> read_digits(std::string_view text) {
    // Callers pass two or four characters, so the value is at most 9999 and cannot overflow. A
    // sign or a space is refused like any other non-digit.
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// The calendar of <chrono>, the same on every system (the C library's gmtime_r, strptime and
// timegm are not everywhere).
std::string utc_text(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds(seconds)};
    // Rounds towards the past, not towards zero, so the time of day is never negative: -1 second
    // gives 1969-12-31 and 23:59:59, not 1970-01-01 and minus one second.
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    // Years outside this range do not fit the four-digit form. The "?" returned for them fails the
    // length test in read_utc_text, so a comment carrying it is not accepted back.
    if (!date.ok() || static_cast<int>(date.year()) < 0 || static_cast<int>(date.year()) > 9999) {
        return "?";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

Result<std::int64_t> read_utc_text(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SSZ" and nothing else: a date that does not exist (February 30th) or an
    // hour past 23 is refused.
    using namespace std::chrono;
    // The length is tested first because the indexing after it is unchecked and reaches position
    // 19.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return fail("data inválida");
    }
    const auto year = read_digits(text.substr(0, 4));
    const auto month = read_digits(text.substr(5, 2));
    const auto day = read_digits(text.substr(8, 2));
    const auto hour = read_digits(text.substr(11, 2));
    const auto minute = read_digits(text.substr(14, 2));
    const auto second = read_digits(text.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return fail("data inválida");
    const year_month_day date{std::chrono::year(*year),
                              std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // The time limits are needed because duration arithmetic carries: 24:00:00 would otherwise
    // become midnight of the next day. A leap second written as 60 is refused too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return fail("data inválida");
    const auto moment = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
    return static_cast<std::int64_t>(moment.time_since_epoch().count());
}

std::string trusted_comment_text(const ReleaseStamp& stamp) {
    // Keeps the fields in the order they are assigned; the plain json type would sort them by
    // name.
    nlohmann::ordered_json comment;
    comment["type"] = kStampType;
    comment["version"] = stamp.version;
    comment["serial"] = stamp.serial;
    comment["expires"] = utc_text(stamp.expires);
    // Control characters come out escaped, so the comment stays one line whatever the version.
    return comment.dump();
}

Result<ReleaseStamp> read_trusted_comment(std::string_view text) {
    // The false turns off parse exceptions: malformed text gives a discarded value, which is
    // tested before any member is looked up.
    const auto comment = nlohmann::json::parse(text, nullptr, false);
    if (comment.is_discarded() || string_member(comment, "type") != kStampType) {
        return fail("não é de uma versão publicada");
    }
    auto version = string_member(comment, "version");
    auto serial = unsigned_member(comment, "serial");
    auto expires_text = string_member(comment, "expires");
    if (!version || !serial || !expires_text) return fail("sem versão, série ou validade");
    auto expires = read_utc_text(*expires_text);
    if (!expires) return fail("validade " + expires.error());
    return ReleaseStamp{
        .version = std::move(*version), .serial = *serial, .expires = expires.value()};
}

}  // namespace velmor::update
