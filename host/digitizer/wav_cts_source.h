// A digitizer fed from an audio file: any format libsndfile reads, mixed to mono, through the
// front end, and asked at any model time (the filtered signal interpolated linearly between
// the file's own samples, then the comparator). The file starts at the first time it is
// asked, so a recording hears it from its beginning; past its end CTS is clear. Read as it
// goes, so a long file takes little memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "host/digitizer/speech_front_end.h"
#include "pcsim/host_links.h"

struct sf_private_tag;

namespace host {

class WavCtsSource final : public pcsim::CtsSource {
  public:
    // Opens the file; a one-line error when it cannot be read as audio.
    static base::Expected<std::unique_ptr<WavCtsSource>> open(const std::string& path,
                                                              const FrontEndOptions& options);
    ~WavCtsSource() override;
    WavCtsSource(const WavCtsSource&) = delete;
    WavCtsSource& operator=(const WavCtsSource&) = delete;

    bool cts_at(pcsim::Clocks when) override;

  private:
    // Frames read from the file at a time.
    static constexpr std::size_t block_frames = 4096;

    WavCtsSource(sf_private_tag* file, int channels, int rate_hz, const FrontEndOptions& options);
    // Makes frame `index` available unless the file ends first.
    bool reach(std::uint64_t index);
    bool read_block();
    double frame(std::uint64_t index) const;

    sf_private_tag* file_;
    int channels_;
    std::uint64_t rate_hz_;
    SpeechFilter filter_;
    LineComparator comparator_;
    std::vector<float> block_;
    // Filtered mono frames from `first_frame_` on; older ones are dropped as time moves on.
    std::vector<double> frames_;
    std::uint64_t first_frame_ = 0;
    bool file_ended_ = false;
    bool started_ = false;
    pcsim::Clocks start_ = 0;
};

}  // namespace host
