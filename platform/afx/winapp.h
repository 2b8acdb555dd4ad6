// The application object of the class library: one per module, constructed during static
// initialisation; the module's start runs InitInstance once the module handle is known, and its
// end runs ExitInstance. Our class library keeps no objects of its own, so it never holds a
// module in memory.
#pragma once

#include "platform/afx/cobject.h"

class CWinApp : public CObject {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The standard start and end work; both succeed. InitInstance gives TRUE to let the module load.
  virtual int InitInstance();
  virtual int ExitInstance();

  const char* m_pszAppName;
  // The module handle (HINSTANCE on Windows); null until the module's start records it.
  void* m_hInstance = nullptr;
};

// The module's application object, or null when none is constructed.
CWinApp* AfxGetApp();
