// The fake Google (tests/tools/fake_google_main.cpp, Tasks and Calendar APIs) as a child process: its base address
// and the sign-in it answers.

import { JsonLinesChild } from "./json_lines_child.mjs";

export class FakeGoogle extends JsonLinesChild {
  static label = "the fake Google";

  /** The address the host's --google-base points at. */
  get base() {
    return this.ready.base;
  }

  /** The OAuth endpoints answer a sign-in of this user with this access token (and this ID token, if any). */
  async acceptSignIn({ sub, name, email, accessToken = "e2e-access-token", refreshToken = "e2e-refresh-token", idToken }) {
    await this.call("access_token", { token: accessToken });
    await this.call("script", {
      method: "POST",
      path: "/token",
      status: 200,
      body: JSON.stringify({ access_token: accessToken, expires_in: 3599, refresh_token: refreshToken, id_token: idToken }),
    });
    await this.call("script", { method: "GET", path: "/v1/userinfo", status: 200, body: JSON.stringify({ sub, name, email }) });
  }
}
