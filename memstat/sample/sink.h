// The receiver of a sample as the collector walks it: owners arrive one at
// a time, scope by scope, so that a writer can write while the walk goes on
// and never holds the whole sample.
#pragma once

#include "sample/sample.h"

namespace memstat {

class SampleSink {
  public:
    virtual ~SampleSink() = default;
    virtual void beginSample(const SampleTime& time) = 0;
    virtual void beginScope(Scope scope) = 0;
    // `owner` is valid for the call only.
    virtual void owner(const Owner& owner) = 0;
    virtual void endScope(Scope scope) = 0;
    virtual void endSample() = 0;
};

// Passes everything on to the next sink; filters override what they change.
class SinkFilter : public SampleSink {
  public:
    explicit SinkFilter(SampleSink& next) : next_(next) {}
    void beginSample(const SampleTime& time) override { next_.beginSample(time); }
    void beginScope(Scope scope) override { next_.beginScope(scope); }
    void owner(const Owner& owner) override { next_.owner(owner); }
    void endScope(Scope scope) override { next_.endScope(scope); }
    void endSample() override { next_.endSample(); }

  protected:
    SampleSink& next_;
};

}  // namespace memstat
