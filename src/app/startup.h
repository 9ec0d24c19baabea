// The start-up every shell shares: the GID key (from HIDBENCH_GID_KEY or the build) for
// the dialog, the notice when there is none, and where data.ini lives.
#pragma once

#include <string>

class CHidBenchDlg;

class CStartup {
public:
    // Loads the key.
    CStartup();
    // Wipes what is left of the key.
    ~CStartup();
    CStartup(const CStartup&) = delete;
    CStartup& operator=(const CStartup&) = delete;

    bool HasKey() const { return m_haveKey; }
    // Why there is no key; empty when there is one.
    const std::string& KeyError() const { return m_keyError; }
    // What the windows tell the operator at start when there is no key; empty otherwise.
    std::string KeyNotice() const;

    // Hands the key to the dialog (or why there is none, and where it came from), then
    // wipes this copy.
    void Configure(CHidBenchDlg& dlg);

    // The data file the operator named, or the default one when none was.
    static std::string DataPath(const std::string& named);

private:
    unsigned char m_key[8];
    bool m_haveKey = false;
    bool m_keyFromEnvironment = false;
    std::string m_keyError;
};
