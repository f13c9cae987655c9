// Benchmarks of the picture pipeline (decode, shrink, the whole preview) and of a patch run.
//
//   vantorel-bench [Google Benchmark flags]   synthetic cockpit pictures made in memory; each row
//                                            shows wall and CPU time, the page faults of one
//                                            iteration and a digest of its output
//   vantorel-bench --pictures DIR            writes the pictures the peers are timed on:
//                                            cockpit_WxH_8.pcx, cockpit_WxH_24.pcx, cockpit_WxH.ppm,
//                                            and cockpit_640x480.vtl (an SVGA cockpit with the
//                                            detailed 640x480 picture)
//   vantorel-bench --peers DIR               times the pictures of DIR and prints one line per
//                                            measurement in the form of bench/peers.sh's table:
//                                            tool op size median_us p10_us p90_us reps cpu_us
//   vantorel-bench --first-call PCX W H      one preview in this fresh process: prints its CPU
//                                            and wall time, page faults and peak memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "patch/Layout.h"
#include "picture/Bitmap.h"
#include "picture/GraphicTools.h"
#include "picture/PCX.h"
#include "picture/PreviewPicture.h"

namespace {

using namespace vantorel;
using Bytes = std::vector<uint8_t>;

// Every picture read of the run goes through one palette, as in the programs.
PcxPalette& RunPalette() {
  static PcxPalette palette;
  return palette;
}

// ---- Synthetic pictures: hard edges, gradients and grain, like a cockpit seen from the seat.

Picture24 Scene(int w, int h) {
  Picture24 p(w, h);
  std::mt19937 rng(20240611);
  const int horizon = h * 42 / 100;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < w; ++x) {
      int r, g, b;
      const double fy = double(y) / h, fx = double(x) / w;
      if (y < horizon) {
        r = int(60 + 120 * (1 - fy) + 20 * fx), g = int(90 + 110 * (1 - fy)), b = int(150 + 100 * (1 - fy));
      } else {
        r = g = b = int(70 + 60 * (fy - 0.42));
      }
      const bool body = y > h * 0.55 - (std::abs(fx - 0.5) < 0.32 ? h * 0.07 : 0);
      const double dx = fx - 0.2 - 0.6 * (fx > 0.5), dy = (fy - 0.62) * h / w;
      if (dx * dx + dy * dy < 0.006) {
        r = 235, g = 235, b = 225;  // a dial
      } else if (body) {
        const int weave = (((x / 4) + (y / 4)) % 2) * 10;
        r = 28 + weave, g = 28 + weave, b = 34 + weave;
      }
      const int grain = body ? int(rng() % 13) - 6 : 0;
      row[3 * x + 0] = uint8_t(std::clamp(b + grain, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(g + grain, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(r + grain, 0, 255));
    }
  }
  return p;
}

void EncodeLine(const uint8_t* line, int n, Bytes& out) {
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(line[i]);
    i += run;
  }
}

Bytes PcxHeader(int w, int h, int bits, int planes, int bytesPerLine) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = uint8_t(bits);
  b[8] = uint8_t((w - 1) & 0xFF), b[9] = uint8_t((w - 1) >> 8);
  b[10] = uint8_t((h - 1) & 0xFF), b[11] = uint8_t((h - 1) >> 8);
  b[65] = uint8_t(planes), b[66] = uint8_t(bytesPerLine & 0xFF), b[67] = uint8_t(bytesPerLine >> 8);
  return b;
}

// 24-bit: three planes of 8 bits, red, green, blue.
Bytes Pcx24(const Picture24& p) {
  const int w = p.Width(), bpl = w + (w & 1);
  Bytes out = PcxHeader(w, p.Height(), 8, 3, bpl);
  std::vector<uint8_t> line(bpl, 0);
  for (int y = 0; y < p.Height(); ++y) {
    for (int c = 2; c >= 0; --c) {
      for (int x = 0; x < w; ++x) line[x] = p.Row(y)[3 * x + c];
      EncodeLine(line.data(), bpl, out);
    }
  }
  return out;
}

// 8-bit with the 256-colour trailer: colours reduced to 6 x 7 x 6 levels.
Bytes Pcx8(const Picture24& p) {
  const int w = p.Width(), bpl = w + (w & 1);
  Bytes out = PcxHeader(w, p.Height(), 8, 1, bpl);
  std::vector<uint8_t> line(bpl, 0);
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = p.Row(y) + 3 * x;
      line[x] = uint8_t((px[2] * 6 / 256) * 42 + (px[1] * 7 / 256) * 6 + px[0] * 6 / 256);
    }
    EncodeLine(line.data(), bpl, out);
  }
  out.push_back(12);
  for (int i = 0; i < 256; ++i) {
    const int r = i / 42, g = (i / 6) % 7, b = i % 6;
    out.push_back(uint8_t(std::min(255, r * 51))), out.push_back(uint8_t(g * 42)), out.push_back(uint8_t(b * 51));
  }
  return out;
}

// FNV-1a of the output bytes, shown as each row's label: a change of code that must not change
// the output shows the same digests before and after.
std::string Digest(const uint8_t* data, size_t size) {
  uint64_t hash = 14695981039346656037ULL;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ULL;
  char text[32];
  std::snprintf(text, sizeof text, "out %016llx", static_cast<unsigned long long>(hash));
  return text;
}

struct Size {
  int w, h, pw, ph;  // picture and preview size
};
constexpr Size kSizes[] = {
    {640, 480, 320, 240}, {640, 400, 300, 200}, {1280, 960, 320, 240}, {2560, 1920, 320, 240}, {5120, 3840, 320, 240}};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per iteration: a row whose buffers are reused shows none.
class FaultCounter {
 public:
  explicit FaultCounter(benchmark::State& state) : state_(state), start_(MinorFaults()) {}
  ~FaultCounter() {
    state_.counters["faults"] =
        benchmark::Counter(static_cast<double>(MinorFaults() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  long start_;
};

void BM_Decode(benchmark::State& state, Size s, bool eightBit) {
  const Picture24 scene = Scene(s.w, s.h);
  const Bytes pcx = eightBit ? Pcx8(scene) : Pcx24(scene);
  Bitmap bitmap;
  TPCX reader(RunPalette());
  (void)reader.LoadBitmap(pcx, bitmap);  // the bitmap's storage, made once
  FaultCounter faults(state);
  for (auto _ : state) {
    if (!reader.LoadBitmap(pcx, bitmap)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap.Pixels());
  }
  state.SetLabel(Digest(bitmap.Pixels(), static_cast<size_t>(bitmap.RowSize()) * bitmap.Height()));
}

void BM_Shrink(benchmark::State& state, Size s) {
  const Picture24 scene = Scene(s.w, s.h);
  Picture24 out;
  ResizeInto(scene, out, s.pw, s.ph, kPreviewFilter, kPreviewMethod);
  FaultCounter faults(state);
  for (auto _ : state) {
    ResizeInto(scene, out, s.pw, s.ph, kPreviewFilter, kPreviewMethod);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetLabel(Digest(out.Data(), out.ByteSize()));
}

void BM_Pipeline(benchmark::State& state, Size s) {
  const Bytes pcx = Pcx8(Scene(s.w, s.h));
  Picture24 out;
  (void)MakePreviewPicture(RunPalette(), pcx, s.pw, s.ph, out);
  FaultCounter faults(state);
  for (auto _ : state) {
    if (!MakePreviewPicture(RunPalette(), pcx, s.pw, s.ph, out)) state.SkipWithError("pipeline failed");
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetLabel(Digest(out.Data(), out.ByteSize()));
}

// The 59 reads and writes of a patch run into a fake gp2.exe.
void BM_PatchLayout(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vantorel-bench-patch";
  std::filesystem::create_directories(dir);
  Bytes cockpit(1100, 0);
  cockpit[10] = 3, cockpit[32] = '1', cockpit[33] = '0', cockpit[34] = '0';
  std::ofstream(dir / "c.vtl", std::ios::binary).write(reinterpret_cast<const char*>(cockpit.data()), 1100);
  {
    std::ofstream exe(dir / "gp2.exe", std::ios::binary);
    std::vector<char> zeros(1300000, 0);
    zeros[0] = 'M';  // the DOS executable signature
    zeros[1] = 'Z';
    exe.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  for (auto _ : state) {
    const auto values = ReadLayout(dir / "c.vtl");
    if (WriteLayout(dir / "gp2.exe", CockpitType::SVGA, values) != 0) state.SkipWithError("write failed");
  }
  std::filesystem::remove_all(dir);
}

std::string Label(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

void RegisterAll() {
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark(("decode/" + Label(s) + "-8bit").c_str(), BM_Decode, s, true);
    benchmark::RegisterBenchmark(("decode/" + Label(s) + "-24bit").c_str(), BM_Decode, s, false);
    benchmark::RegisterBenchmark(
        ("shrink/" + Label(s) + "->" + std::to_string(s.pw) + "x" + std::to_string(s.ph)).c_str(), BM_Shrink, s);
    benchmark::RegisterBenchmark(
        ("pipeline/" + Label(s) + "-8bit->" + std::to_string(s.pw) + "x" + std::to_string(s.ph)).c_str(), BM_Pipeline,
        s);
  }
  benchmark::RegisterBenchmark("patch/59-values", BM_PatchLayout);
}

// ---- --peers: the same timing rules as the peers' harnesses.

double EnvNumber(const char* name, double fallback) {
  const char* s = std::getenv(name);
  return s != nullptr && *s != '\0' ? std::atof(s) : fallback;
}

double NowUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Two warm-up runs (the second sizes the count), about PEERS_BUDGET seconds of repetitions,
// at least PEERS_MIN_REPS and at most 2001, then one line with the median and p10/p90.
void Measure(const std::string& op, const std::string& size, const std::function<bool()>& fn) {
  const double budget = EnvNumber("PEERS_BUDGET", 1.0) * 1e6;
  const int minReps = static_cast<int>(EnvNumber("PEERS_MIN_REPS", 11));
  if (!fn()) {
    std::printf("vantorel\t%s\t%s\tFAILED\t-\t-\t0\t-\n", op.c_str(), size.c_str());
    return;
  }
  const double t0 = NowUs();
  fn();
  const double estimate = NowUs() - t0;
  int reps = estimate > 0 ? static_cast<int>(budget / estimate) : 2001;
  reps = std::clamp(reps, minReps, 2001);
  std::vector<double> times(reps), cpu(reps);
  for (int i = 0; i < reps; ++i) {
    const double a = NowUs(), c = CpuUs();
    fn();
    times[i] = NowUs() - a;
    cpu[i] = CpuUs() - c;
  }
  const double median = Median(times);
  std::sort(times.begin(), times.end());
  std::printf("vantorel\t%s\t%s\t%.1f\t%.1f\t%.1f\t%d\t%.1f\n", op.c_str(), size.c_str(), median, times[reps / 10],
              times[(reps * 9) / 10], reps, Median(cpu));
  std::fflush(stdout);
}

Bytes Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunPeers(const std::filesystem::path& dir) {
  for (const Size& s : kSizes) {
    const std::string label = Label(s);
    const std::string preview = std::to_string(s.pw) + "x" + std::to_string(s.ph);
    const auto pcx8 = dir / ("cockpit_" + label + "_8.pcx");
    if (!std::filesystem::exists(pcx8)) continue;
    const Bytes bytes8 = Slurp(pcx8), bytes24 = Slurp(dir / ("cockpit_" + label + "_24.pcx"));
    Bitmap bitmap;
    TPCX reader(RunPalette());
    Measure("decode", label + "-8bit", [&] { return reader.LoadBitmap(bytes8, bitmap).ok(); });
    Measure("decode", label + "-24bit", [&] { return reader.LoadBitmap(bytes24, bitmap).ok(); });

    // The shrink starts from the 24-bit picture of the .ppm file.
    const Bytes ppm = Slurp(dir / ("cockpit_" + label + ".ppm"));
    int w = 0, h = 0, maxval = 0, headerLength = 0;
    if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &w, &h, &maxval, &headerLength) == 3 &&
        maxval == 255 && ppm.size() >= size_t(headerLength) + 1 + size_t(w) * h * 3) {
      Picture24 source(w, h);
      const uint8_t* rgb = ppm.data() + headerLength + 1;
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        source.Data()[3 * i] = rgb[3 * i + 2], source.Data()[3 * i + 1] = rgb[3 * i + 1],
                          source.Data()[3 * i + 2] = rgb[3 * i];
      }
      Picture24 out;
      Measure("shrink", label + "->" + preview,
              [&] { return ResizeInto(source, out, s.pw, s.ph, kPreviewFilter, kPreviewMethod); });
    }
    {
      Picture24 out;
      Measure("pipeline", label + "-8bit->" + preview,
              [&] { return MakePreviewPicture(RunPalette(), bytes8, s.pw, s.ph, out).ok(); });
    }
  }
  return 0;
}

void WriteBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An SVGA cockpit file around a PCX picture: type 0, version 1, the size text at 32, the picture's
// name at 763 and the picture at 1000; every instrument at 0.
Bytes Cockpit(const Bytes& picture) {
  Bytes file(1000, 0);
  file[6] = 1;
  file[7] = 0;
  const std::string size = std::to_string(picture.size());
  file[10] = uint8_t(size.size());
  std::copy(size.begin(), size.end(), file.begin() + 32);  // followed by a zero byte
  const std::string name = "COCKPIT.PCX";
  file[762] = uint8_t(name.size());
  std::copy(name.begin(), name.end(), file.begin() + 763);
  file.insert(file.end(), picture.begin(), picture.end());
  return file;
}

int WritePictures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const Size& s : kSizes) {
    const Picture24 scene = Scene(s.w, s.h);
    const std::string label = Label(s);
    const Bytes pcx8 = Pcx8(scene);
    WriteBytes(dir / ("cockpit_" + label + "_8.pcx"), pcx8);
    WriteBytes(dir / ("cockpit_" + label + "_24.pcx"), Pcx24(scene));
    Bytes ppm;
    const std::string header = "P6\n" + std::to_string(s.w) + " " + std::to_string(s.h) + "\n255\n";
    ppm.assign(header.begin(), header.end());
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        const uint8_t* p = scene.Row(y) + 3 * x;
        ppm.push_back(p[2]), ppm.push_back(p[1]), ppm.push_back(p[0]);
      }
    }
    WriteBytes(dir / ("cockpit_" + label + ".ppm"), ppm);
    // A cockpit file holds at most 149,001 bytes of picture.
    if (s.w == 640 && s.h == 480 && pcx8.size() <= 149001) WriteBytes(dir / "cockpit_640x480.vtl", Cockpit(pcx8));
  }
  return 0;
}

// One preview, the first picture work of this process: the file is read before the clock starts.
int FirstCall(const std::filesystem::path& file, int width, int height) {
  const Bytes pcx = Slurp(file);
  Picture24 out;
  const long faults = MinorFaults();
  const double wall = NowUs(), cpu = CpuUs();
  const bool ok = MakePreviewPicture(RunPalette(), pcx, width, height, out).ok();
  const double cpuUs = CpuUs() - cpu, wallUs = NowUs() - wall;
  const long faulted = MinorFaults() - faults;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s\tcpu_us %.1f\twall_us %.1f\tfaults %ld\tpeak_kb %ld\n", ok ? "ok" : "FAILED", cpuUs, wallUs, faulted,
              usage.ru_maxrss);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peers") == 0) return RunPeers(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--pictures") == 0) return WritePictures(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--first-call") == 0) {
    return FirstCall(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
