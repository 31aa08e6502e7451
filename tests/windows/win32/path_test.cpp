// File names that are not ASCII, on Windows: the program keeps them in
// UTF-8, and every file call must reach the file by its wide name (a narrow
// call reads the name in the system's code page and misses it).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/win32/utf16.h"
#include "recording/recording_control.h"
#include "transcoder/media_output.h"

namespace quorvane {
namespace {

using platform::WideToUtf8;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Win32Paths, SaveFolderWatermarkAndAFailedRecordingUnderANameThatIsNotAscii) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring root =
      std::wstring(temp) + L"Quorvane \u00e9t\u00e9 " + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = root + L"\\\u5f55\u50cf";

  // The save folder is made, parents and all.
  ASSERT_TRUE(recording::PrepareSaveFolder(WideToUtf8(folder)));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_TRUE(recording::PrepareSaveFolder(WideToUtf8(folder))) << "an existing folder";

  // A watermark there is found and its digest read.
  const std::wstring mark = folder + L"\\\u6c34\u5370.png";
  HANDLE file =
      CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "quorvane", 8, &written, nullptr);
  CloseHandle(file);
  EXPECT_EQ(recording::CheckDefaultWatermark(WideToUtf8(mark), "ef7085d5c30f085b8b450a328e0dbdf7"),
            recording::WatermarkStatus::Ok);
  EXPECT_EQ(recording::CheckDefaultWatermark(WideToUtf8(mark), "00000000000000000000000000000000"),
            recording::WatermarkStatus::Damaged);

  // A recording whose header cannot be written (no streams) leaves no file.
  const std::wstring recording = folder + L"\\\u5f55\u50cf.avi";
  {
    transcoder::MediaOutput output;
    ASSERT_EQ(output.Create(WideToUtf8(recording)), "");
    EXPECT_NE(output.OpenFile(""), "");
    EXPECT_FALSE(Exists(recording)) << "the failed recording's file is left behind";
  }

  DeleteFileW(recording.c_str());
  DeleteFileW(mark.c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(root.c_str());
}

}  // namespace
}  // namespace quorvane
