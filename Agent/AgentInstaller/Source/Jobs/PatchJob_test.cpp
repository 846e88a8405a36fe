#include "Agent/AgentInstaller/Source/Jobs/PatchJob.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Packages/Util/Patch/PatchSupport.h"
#include "Packages/Util/Patch/testdata/PatchBuilder.h"
#include "System/Hash/MD5.h"
#include "System/Jobs/JobController.h"

using namespace PatchTest;
using Vexmoor::Jobs::JobController;
using Vexmoor::Jobs::JobData;
using Vexmoor::Jobs::JobGraph;
using Vexmoor::Jobs::RefPtr;

namespace {

// The statuses the jobs pushed onto a queue of the test's own.
struct Reports {
    InstallerStatusQueue queue;
    std::vector<InstallerStatus> statuses;
    std::vector<InstallerStatus>& Collect() {
        InstallerStatus s;
        while (queue.TryPop(s)) statuses.push_back(s);
        return statuses;
    }
};

Bytes Md5Of(const Bytes& b) {
    Bytes d(16);
    Vexmoor::Patch::Detail::SourceMd5(b.data(), b.size(), d.data());
    return d;
}

// Version i + 1 of a file: version i with a few bytes changed, and the record that makes it.
struct Versions {
    std::vector<Bytes> files;
    std::vector<Bytes> records;
};

Versions MakeVersions(int steps) {
    Versions v;
    v.files.push_back(RandomBytes(5000, 11));
    for (int i = 0; i < steps; ++i) {
        Bytes next = v.files.back();
        next[size_t(100 + 700 * i)] ^= 0xA5;
        next.push_back(uint8_t(i));
        const Bytes md5 = Md5Of(v.files.back());
        v.records.push_back(V2(uint32_t(v.files.back().size()), uint32_t(next.size()), md5.data(), "BSD0",
                               PackRle(MakeDifference(v.files.back(), next), 0)));
        v.files.push_back(next);
    }
    return v;
}

RefPtr<JobData> BytesOf(const Bytes& b) {
    return RefPtr<JobData>(new JobBytes(b));
}

void Drain(JobController& controller) {
    while (controller.Update()) controller.WaitForFinished(1000);
}

TEST(PatchJob, AChainOfPatchJobsMakesTheLastVersion) {
    const Versions v = MakeVersions(3);
    for (int failing : {-1, 1}) {
        SCOPED_TRACE(failing);
        JobController controller;
        controller.AddWorkerPool(2);
        Reports reports;
        auto graph = JobGraph::Create();
        std::vector<RefPtr<PatchJob>> jobs;
        for (int i = 0; i < 3; ++i) {
            RefPtr<PatchJob> job = new PatchJob(0, &reports.queue);
            Bytes record = v.records[size_t(i)];
            if (i == failing) record = V2(10, 10, Md5Of({1}).data(), "BSD0", {});  // wrong old file
            job->SetInput(1, BytesOf(record).get());
            job->SetInput(2, RefPtr<JobData>(new PatchJobParams("f.bin")).get());
            if (i == 0) job->SetInput(0, BytesOf(v.files[0]).get());
            graph->AddJob(job.get());
            if (i > 0) {
                ASSERT_TRUE(graph->Connect(i - 1, i, 0));
            }
            jobs.push_back(job);
        }
        ASSERT_TRUE(controller.Submit(graph.get()));
        Drain(controller);
        if (failing < 0) {
            ASSERT_FALSE(jobs[2]->Failed());
            const auto* out = dynamic_cast<const JobBytes*>(jobs[2]->GetOutput());
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->bytes, v.files[3]);
            EXPECT_TRUE(reports.Collect().empty());
        } else {
            EXPECT_TRUE(jobs[2]->Failed());
            EXPECT_TRUE(jobs[2]->IsSkipped());
            ASSERT_EQ(reports.Collect().size(), 1u);  // once, by the job that failed
            EXPECT_EQ(reports.statuses[0].Code(), kCodeFileFailure);
        }
    }
}

TEST(PatchJob, NewDataIsCheckedAgainstAKnownMd5) {
    GetInstallerLocalization().Clear();
    const Versions v = MakeVersions(1);
    struct Case {
        const char* name;
        Bytes md5;
        bool ok;
    } cases[] = {{"matching", Md5Of(v.files[1]), true}, {"differing", Md5Of(v.files[0]), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        RefPtr<PatchJob> job = new PatchJob(0, &reports.queue);
        RefPtr<PatchJobParams> params = new PatchJobParams("f.bin");
        params->expectedMd5.emplace();
        std::copy(c.md5.begin(), c.md5.end(), params->expectedMd5->begin());
        job->SetInput(0, BytesOf(v.files[0]).get());
        job->SetInput(1, BytesOf(v.records[0]).get());
        job->SetInput(2, params.get());
        EXPECT_EQ(job->Execute(), c.ok);
        EXPECT_EQ(reports.Collect().size(), c.ok ? 0u : 1u);
        if (!c.ok) {
            EXPECT_NE(reports.statuses[0].Message().find("(MD5 mismatch: expected 0x"), std::string::npos);
            EXPECT_EQ(job->GetOutput(), nullptr);
        }
    }
}

TEST(PatchJob, ACopyRecordNeedsNoOldData) {
    Reports reports;
    RefPtr<PatchJob> job = new PatchJob(0, &reports.queue);
    const Bytes payload = {'w', 'h', 'o', 'l', 'e'};
    job->SetInput(0, BytesOf({}).get());
    job->SetInput(1, BytesOf(V2(0, 5, Md5Of({}).data(), "COPY", payload)).get());
    job->SetInput(2, RefPtr<JobData>(new PatchJobParams("f.bin")).get());
    ASSERT_TRUE(job->Execute());
    EXPECT_EQ(dynamic_cast<const JobBytes*>(job->GetOutput())->bytes, payload);
}

}  // namespace
