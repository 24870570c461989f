#include "app/frame/documents/korvu_doc.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::KORV {

void CKORVUDoc::SetTitle(const std::string& title)
{
    std::string text = title;
    const std::size_t markChars = std::char_traits<char>::length(kModifiedMark);
    if (m_modified && !m_titleMarked) {
        text += kModifiedMark;
        m_titleMarked = true;
    } else if (!m_modified && m_titleMarked) {
        if (text.size() >= markChars)
            text.resize(text.size() - markChars);
        m_titleMarked = false;
    }
    m_title = text;
}

void CKORVUDoc::SetNewTitle(const std::string& title)
{
    // A mark left from the previous title is not in this one: SetTitle would cut the new
    // title's last two characters for it.
    m_titleMarked = false;
    SetTitle(title);
}

std::string CKORVUDoc::GetBaseTitle() const
{
    const std::size_t markChars = std::char_traits<char>::length(kModifiedMark);
    if (m_titleMarked && m_title.size() >= markChars)
        return m_title.substr(0, m_title.size() - markChars);
    return m_title;
}

bool CKORVUDoc::UpdateTitleMark()
{
    if (m_modified == m_titleMarked)
        return false;
    SetTitle(m_title);
    return true;
}

CKORVUView::CKORVUView(QWidget* parent) : QPlainTextEdit(parent)
{
    // The mark follows the modified state on every change the view sees.
    connect(document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
        m_doc.SetModifiedFlag(modified);
        SyncTitle();
    });
}

void CKORVUView::SyncTitle()
{
    if (m_doc.UpdateTitleMark() && OnTitleChanged)
        OnTitleChanged(m_doc.GetTitle());
}

void CKORVUView::OnNewDocument(const std::string& title)
{
    clear();
    document()->setModified(false);
    m_doc.SetModifiedFlag(false);
    m_doc.SetNewTitle(title);
    if (OnTitleChanged)
        OnTitleChanged(m_doc.GetTitle());
}

bool CKORVUView::OnOpenDocument(const std::string& path)
{
    std::string text;
    if (!VRK::Platform::ReadWholeFile(path, text)) {
        VRK::Util::CVRKLog::Log(("cannot open document " + path).c_str(), errno,
                                "VRK::KORV::CKORVUView::OnOpenDocument", __LINE__);
        return false;
    }
    setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    document()->setModified(false);
    m_doc.SetModifiedFlag(false);
    m_doc.SetPathName(path);
    m_doc.SetNewTitle(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    if (OnTitleChanged)
        OnTitleChanged(m_doc.GetTitle());
    return true;
}

bool CKORVUView::OnSaveDocument()
{
    if (m_doc.GetPathName().empty())
        return false;
    const std::string text = toPlainText().toStdString();
    if (!VRK::Platform::WriteFileAtomic(m_doc.GetPathName(), text)) {
        VRK::Util::CVRKLog::Log(("cannot save document " + m_doc.GetPathName()).c_str(), errno,
                                "VRK::KORV::CKORVUView::OnSaveDocument", __LINE__);
        return false;
    }
    document()->setModified(false);
    return true;
}

bool CKORVUView::SaveDocumentAs(const std::string& path)
{
    const std::string previous = m_doc.GetPathName();
    m_doc.SetPathName(path);
    if (!OnSaveDocument()) {
        m_doc.SetPathName(previous);
        return false;
    }
    // Saved, the mark is gone; the title is the file's name from now on.
    m_doc.SetNewTitle(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    if (OnTitleChanged)
        OnTitleChanged(m_doc.GetTitle());
    return true;
}

void CKORVUView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!FillContextMenu) {
        QPlainTextEdit::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    FillContextMenu(menu);
    menu.exec(event->globalPos());
}

}  // namespace VRK::KORV
