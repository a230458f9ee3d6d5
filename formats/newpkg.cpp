/*
 * Runs the Data package code with NewPackageFormat for .pak files; FitBitmap does nothing here.
 */
#include "formats/newpkg.h"

TWMNewPackageImages::TWMNewPackageImages() : TWMPackageImages(NewPackageFormat) {}

void TWMNewPackageImages::CreateNewFile(const std::string& FileName, const std::string& APass) {
  CreateNewFileOf(NewPackageFormat, FileName, APass);
}

void TWMNewPackageImages::FitBitmap(int32_t index) { (void)index; }
