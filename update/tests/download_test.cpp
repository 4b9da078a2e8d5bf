/*
 * Tests the download path against a local fake release server. It checks the SHA-256 wrapper on
 * known digests and the structure check on the running test program. It then checks
 * download_release on bodies that match or break the release's stated length, digest and program
 * kind. Each success must leave one temporary file named from the current pid, holding the whole
 * program, with matching progress reports. Each failure must give the expected code and message
 * start and leave the directory empty. Failures before any body arrives, and a directory that
 * cannot be written, have their own tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/new_file.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "update/src/download.hpp"
#include "update/src/native_executable.hpp"
#include "update/src/sha256.hpp"
#include "update/tests/program_images.hpp"
#include "update/tests/release_fixture.hpp"

namespace kiv::update {
namespace {

/// A whole program of this platform, `size` bytes long.
std::string native_program(std::size_t size) {
#if defined(_WIN32)
  // Each platform builds its own image format, so is_native_executable accepts the result.
  return pe_image(size);
#else
  return elf_image(size);
#endif
}

std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

/// Keeps the last total and position it was told.
struct RecordingProgress : DownloadProgress {
  std::optional<std::uint64_t> total;
  std::uint64_t position = 0;
  void set_total(std::uint64_t bytes) override { total = bytes; }
  void set_position(std::uint64_t bytes) override { position = bytes; }
};

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length 4 is passed so that the leading zero byte stays part of the text.
  EXPECT_EQ(hex_digest(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

// What a real linker made must pass the structure check, not only the images built here.
TEST(NativeExecutable, ThisTestProgramIsOne) {
  auto running = platform::current_executable();
  ASSERT_TRUE(running) << running.error().text();
  auto whole = platform::read_file(*running);
  ASSERT_TRUE(whole) << whole.error().text();
  // The running test binary must pass, and half of it must fail, so the check looks past the
  // header.
  EXPECT_TRUE(is_native_executable(StringBytes(*whole)));
  EXPECT_FALSE(is_native_executable(StringBytes(whole->substr(0, whole->size() / 2))));
}

TEST(Download, ProvesLengthDigestAndKindAndLeavesNothingOnFailure) {
  const std::string program = native_program(3000);
  const std::string digest = sha256_of(program);
  struct Case {
    const char* name;
    std::string served;  // the body the server sends
    bool chunked;
    std::optional<std::uint64_t> size;    // what the release says
    std::string sha256;                   // what the release says
    std::optional<base::ErrorCode> code;  // none: the download is proven
    std::string message;                  // start of the error's message
  };
  std::string other_bytes = program;
  // Flipping the low bit of the last byte keeps the length but changes the digest, so only the
  // checksum can fail.
  other_bytes.back() ^= 1;
  std::string upper = digest;
  // The "upper-case digest" case expects this form of the release's digest to be accepted.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Per these cases, one extra byte is reported as a length mismatch of 3001, while two extra
  // bytes are reported as a broken download with kUnavailable. "not a program" and "half a
  // program" have matching size and digest, so only the program-kind check refuses them.
  const Case cases[] = {
      {"exact size", program, false, 3000, digest, std::nullopt, ""},
      {"upper-case digest", program, false, 3000, upper, std::nullopt, ""},
      {"unknown size, chunked", program, true, std::nullopt, digest, std::nullopt, ""},
      {"one byte short", program.substr(0, 2999), false, 3000, digest, base::ErrorCode::kDataLoss,
       "the download is 2999 bytes, the release says 3000"},
      {"one byte more", program + "x", false, 3000, digest, base::ErrorCode::kDataLoss,
       "the download is 3001 bytes, the release says 3000"},
      {"one byte more, chunked", program + "x", true, 3000, digest, base::ErrorCode::kDataLoss,
       "the download is 3001 bytes, the release says 3000"},
      {"two bytes more", program + "xy", false, 3000, digest, base::ErrorCode::kUnavailable,
       "download of "},
      {"two bytes more, chunked", program + "xy", true, 3000, digest, base::ErrorCode::kUnavailable,
       "download of "},
      {"other bytes", other_bytes, false, 3000, digest, base::ErrorCode::kDataLoss,
       "checksum mismatch: expected " + digest + ", got "},
      {"not a program", std::string(3000, 'z'), false, 3000, sha256_of(std::string(3000, 'z')),
       base::ErrorCode::kDataLoss, "the download from "},
      {"half a program, as the release vouches", program.substr(0, 1500), false, 1500,
       sha256_of(program.substr(0, 1500)), base::ErrorCode::kDataLoss, "the download from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReleases releases;
    // Copied so the handler owns its body and flag instead of referring into the cases array.
    const std::string served = c.served;
    const bool chunked = c.chunked;
    releases.server.routes().Get(
        "/cli/build", [served, chunked](const httplib::Request&, httplib::Response& res) {
          if (!chunked) return res.set_content(served, "application/octet-stream");
          res.set_chunked_content_provider(
              "application/octet-stream", [served](std::size_t, httplib::DataSink& sink) {
                // Sends 1000-byte pieces, so a 3001-byte body goes out as 1000, 1000, 1000 and 1.
                for (std::size_t at = 0; at < served.size(); at += 1000) {
                  sink.write(served.data() + at, std::min<std::size_t>(1000, served.size() - at));
                }
                sink.done();
                return true;
              });
        });
    platform::ScratchDir dir;
    RecordingProgress progress;
    auto path = download_release(releases.site(), {releases.base() + "/build", c.sha256, c.size},
                                 dir.path, &progress);
    if (!c.code) {
      ASSERT_TRUE(path) << path.error().message;
      // The same name form that temporary_file_owner reads back: prefix, current pid, ".tmp".
      EXPECT_EQ(*path, dir / fmt::format(".kiv-update-{}.tmp", platform::current_pid()));
      EXPECT_EQ(platform::read_file(*path).value_or(""), program);
      EXPECT_EQ(files_in(dir.path).size(), 1u);
      EXPECT_EQ(progress.position, 3000u);
      // A chunked body carries no length and the only chunked success gives no release size, so no
      // total is expected there.
      EXPECT_EQ(progress.total, c.chunked ? std::nullopt : std::optional<std::uint64_t>(3000));
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().code, c.code);
      EXPECT_TRUE(path.error().message.starts_with(c.message)) << path.error().message;
      EXPECT_TRUE(files_in(dir.path).empty()) << "the temporary file was left behind";
    }
  }
}

TEST(Download, FailuresBeforeTheBodyCreateNoFile) {
  FakeReleases releases;
  releases.server.routes().Get("/cli/cut", [](const httplib::Request&, httplib::Response& res) {
    // Declares 5000 bytes but writes only 4 and then returns false, which cuts the transfer short.
    res.set_content_provider(5000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0)
                                 return sink.write(
                                     "\x7f"
                                     "ELF",
                                     4);
                               return false;
                             });
  });
  releases.server.routes().Get("/cli/away", [](const httplib::Request&, httplib::Response& res) {
    // Points elsewhere; the case expects download_release to refuse the redirect rather than
    // follow it.
    res.set_redirect("http://example.invalid/kiv", 302);
  });
  struct Case {
    std::string path;
    std::optional<std::uint64_t> size;
    base::ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {"/cli/missing", 10, base::ErrorCode::kNotFound,
       releases.base() + "/missing is not there (404)"},
      {"/cli/cut", 5000, base::ErrorCode::kUnavailable,
       "download of " + releases.base() + "/cut broke: "},
      {"/cli/away", 10, base::ErrorCode::kUnavailable,
       "could not reach " + releases.base() + "/away: refused a redirect"},
      {"/cli/cut", kMaxBuildSize + 1, base::ErrorCode::kDataLoss,
       "the release says its build is 536870913 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::ScratchDir dir;
    auto path = download_release(releases.site(),
                                 {releases.server.url(c.path), std::string(64, 'a'), c.size},
                                 dir.path, nullptr);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code, c.code);
    EXPECT_TRUE(path.error().message.starts_with(c.message)) << path.error().message;
    EXPECT_TRUE(files_in(dir.path).empty());
  }
}

TEST(Download, AnUnwritableDirectoryIsReportedWithTheReinstallHint) {
  FakeReleases releases;
  releases.serve("/build", std::string(100, 'b'), 200, "application/octet-stream");
  platform::ScratchDir dir;
  // Never created, so no file can be made inside it.
  const std::string missing = dir / "gone";
  auto path = download_release(
      releases.site(), {releases.base() + "/build", std::string(64, 'a'), 100}, missing, nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, base::ErrorCode::kInternal);
  // The system's own words for the missing directory close the message.
  auto probe = platform::NewFile::create(missing + "/probe");
  ASSERT_FALSE(probe);
  EXPECT_EQ(path.error().message,
            "cannot write next to kiv in " + missing + ": " + probe.error().reason());
  EXPECT_EQ(path.error().hint,
            "reinstall kiv into a directory you own: curl -fsSL https://install.example/i.sh | sh");
}

}  // namespace
}  // namespace kiv::update
