/*
 * Remembers the application object constructed last, for AfxGetApp to give until that object is
 * destroyed.
 */
#include "platform/afx/winapp.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::InitInstance() {
  return 1;
}

int CWinApp::ExitInstance() {
  return 0;
}

CWinApp* AfxGetApp() {
  return g_app;
}
