/*
 * Loads the GID key on construction, passes it or the load error on to the dialog, and picks the
 * data file path.
 */
#include "app/startup.h"

#include <cstring>

#include "app/hidbench_dlg.h"
#include "commands/gid.h"
#include "host/texts.h"

CStartup::CStartup()
{
    m_haveKey = LoadGidKey(m_key, &m_keyError, &m_keyFromEnvironment) != 0;
}

CStartup::~CStartup()
{
    memset(m_key, 0, sizeof m_key);
}

std::string CStartup::KeyNotice() const
{
    return m_haveKey ? std::string() : std::string(TXT_GID_KEY_INVALID) + "\n" + m_keyError;
}

void CStartup::Configure(CHidBenchDlg& dlg)
{
    if (m_haveKey)
        dlg.SetGidKey(m_key);
    else
        dlg.SetGidKeyError(m_keyError);
    dlg.SetGidKeyFromEnvironment(m_keyFromEnvironment);
    // m_haveKey stays true past this point, so Configure fits one call per object.
    memset(m_key, 0, sizeof m_key);
}

std::string CStartup::DataPath(const std::string& named)
{
    return named.empty() ? DefaultDataPath() : named;
}
