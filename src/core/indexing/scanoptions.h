#pragma once

namespace gavrello {

enum class ScanMode {
    Full,         // every file, and copies that vanished are removed
    NewFilesOnly, // files whose path the catalogue does not know yet
};

enum class ScanUrgency {
    WhenIdle, // an internal drive waits while the user is active
    Forced,
};

enum class DailyLimit {
    Respect, // an internal drive is scanned at most once a day
    Ignore,
};

// The defaults are those of an automatic scan: incremental, polite with the internal drive.
struct ScanOptions {
    ScanUrgency urgency = ScanUrgency::WhenIdle;
    DailyLimit dailyLimit = DailyLimit::Respect;
    ScanMode mode = ScanMode::NewFilesOnly;
};

} // namespace gavrello
