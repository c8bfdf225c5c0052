#pragma once
// The lock that lets one playback run at a time across every process that
// plays through Sonril: an flock on the file "QZR_WAVE_MTX" in the user's
// runtime folder. The thread that takes it need not be the one that gives it
// back, so a playback ends on the playback thread.
#include <string>

namespace korvel::sonril {

class WaveLock {
public:
    enum class Wait { Taken, TimedOut, Failed };

    ~WaveLock();
    // Opens (and makes) the lock file; false when that fails.
    bool open();
    void close();
    bool isOpen() const { return fd_ >= 0; }

    Wait take(int timeoutMs);
    void release();

    // The user's runtime folder, else the helper library's private folder.
    static std::string path();

private:
    int fd_ = -1;
};

} // namespace korvel::sonril
