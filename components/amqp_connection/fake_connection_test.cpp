#include "components/amqp_connection/testing/fake_connection.h"

#include <gtest/gtest.h>

namespace amqp_connection {
namespace {

TEST(FakeConnectionTest, RecordsSendsAndAnswersQueuedThenStandingErrors) {
  FakeConnection fake;
  base::Error boom = base::Error::New("boom");
  fake.QueueSendError(boom);
  fake.SetSendError(ErrNoConnection);
  auto ctx = base::Context::Background();
  proton::message m;
  m.subject("s");
  SenderOptions opts{.name = "link", .capabilities = {"topic"}};
  EXPECT_TRUE(fake.SendWithOpts(ctx, "link", "addr", m, &opts).Same(boom));
  // The first send used up the queued error, so the standing one answers here.
  EXPECT_TRUE(base::Is(fake.SendWithOpts(ctx, "link2", "addr2", m, nullptr), ErrNoConnection));
  fake.SetSendError({});
  EXPECT_TRUE(fake.SendWithOpts(ctx, "l3", "a3", m, nullptr).Ok());

  auto sent = fake.Sent();
  // Two of the three sends failed, yet failed sends are recorded too, in call order.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, "link");
  EXPECT_EQ(sent[0].address, "addr");
  EXPECT_EQ(sent[0].message.subject(), "s");
  ASSERT_TRUE(sent[0].options.has_value());
  EXPECT_EQ(sent[0].options->capabilities, std::vector<std::string>{"topic"});
  EXPECT_FALSE(sent[1].options.has_value());

  EXPECT_FALSE(sent[2].async);

  EXPECT_TRUE(fake.Close().Ok());
  EXPECT_TRUE(base::Is(fake.IsOperational(), ErrDestroyed));
}

TEST(FakeConnectionTest, SendsWithoutBlockingAtOnceOrWhenHeldSendsFinish) {
  FakeConnection fake;
  auto ctx = base::Context::Background();
  proton::message m;
  EXPECT_TRUE(fake.CanSendAsync("link"));
  fake.QueueSendError(ErrNoConnection);
  std::vector<base::Error> outcomes;
  auto done = [&outcomes](const base::Error& err) { outcomes.push_back(err); };
  fake.SendAsync(ctx, "link", "addr", m, nullptr, done);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(base::Is(outcomes[0], ErrNoConnection));

  fake.HoldAsyncSends();
  fake.SendAsync(ctx, "link", "addr", m, nullptr, done);
  // Still one outcome: the held send reports only when FinishHeldSends runs its callback.
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(fake.FinishHeldSends(), 1u);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1].Ok());

  auto sent = fake.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].async);
  EXPECT_TRUE(sent[1].async);
  fake.SetCanSendAsync(false);
  EXPECT_FALSE(fake.CanSendAsync("link"));
}

}  // namespace
}  // namespace amqp_connection
