// The main window state's part of the phone link: starting it, the pairing code the dialog
// shows, and the upload batch and file count that the top bar shows.

#include "app/appstate.h"

#include "phonelink/phonelink.h"
#include "platform/platform.h"
#include "platform/standardfolders.h"

namespace gavrello {

QCoro::Task<> AppState::initSecurityAndServers()
{
    if (!m_phoneLink)
        m_phoneLink = new PhoneLink(*this, {}, this);
    co_await m_phoneLink->start();
}

QString AppState::generatePairingCode()
{
    return m_phoneLink ? m_phoneLink->pairingCode().generate() : QString();
}

void AppState::openUploadBatch(int expected)
{
    if (!m_syncReceiveTimeout) {
        m_syncReceiveTimeout = new QTimer(this);
        m_syncReceiveTimeout->setSingleShot(true);
        connect(m_syncReceiveTimeout, &QTimer::timeout, this, [this] {
            if (!m_disposed)
                setIsReceiving(false);
        });
    }
    m_syncReceiveTimeout->stop();
    setReceivedCount(0);
    setExpectedCount(expected);
    setIsReceiving(true);
    m_syncReceiveTimeout->start(m_uploadBatchTimeout);
}

void AppState::noteFileStored()
{
    setFileCount(m_fileCount + 1);
}

void AppState::noteFileReceived()
{
    setReceivedCount(m_receivedCount + 1);
    if (m_isReceiving && m_receivedCount >= m_expectedCount) {
        if (m_syncReceiveTimeout)
            m_syncReceiveTimeout->stop();
        setIsReceiving(false);
    }
}

} // namespace gavrello
