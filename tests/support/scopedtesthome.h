#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <array>

namespace gavrello::test {

// A fresh HOME and XDG folders for as long as it lives, so that tests sharing one process
// never see each other's catalogue, preferences or caches.
class ScopedTestHome {
public:
    ScopedTestHome()
    {
        for (size_t i = 0; i < kVariables.size(); ++i)
            m_saved[i] = qgetenv(kVariables[i]);
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(".local/share")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(".cache")));
    }
    ~ScopedTestHome()
    {
        for (size_t i = 0; i < kVariables.size(); ++i)
            qputenv(kVariables[i], m_saved[i]);
    }
    ScopedTestHome(const ScopedTestHome&) = delete;
    ScopedTestHome& operator=(const ScopedTestHome&) = delete;

    QString path() const { return m_dir.path(); }

private:
    static constexpr std::array<const char*, 4> kVariables{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                          "XDG_CACHE_HOME"};
    QTemporaryDir m_dir;
    std::array<QByteArray, 4> m_saved;
};

} // namespace gavrello::test
