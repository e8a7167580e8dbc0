// What the ali-oss peer tests share: a `holostage cloud` of their own on a free port, its
// temporary storage credentials, and an official client pointed at it.
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const crypto = require('crypto');
const OSS = require('ali-oss');

// `cloudArgs` are added to the cloud's command line; `timeout` is the client's, in ms.
function harness(holostage, { cloudArgs = [], timeout }) {
  const bearer = crypto.randomBytes(16).toString('hex');

  function startCloud(dataDir) {
    return new Promise((resolve, reject) => {
      const child = spawn(holostage,
                          ['cloud', '--data', dataDir, '--port', '0', '--token', bearer, ...cloudArgs],
                          { stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      let log = '';
      child.stderr.on('data', d => { log += d; });
      child.stdout.on('data', d => {
        out += d;
        const m = out.match(/listening on (http:\/\/127\.0\.0\.1:(\d+))/);
        if (m) resolve({ child, port: Number(m[2]), base: m[1], log: () => log });
      });
      child.on('exit', code => reject(new Error(`holostage cloud exited with ${code}: ${log}`)));
    });
  }

  async function credentials(base) {
    const res = await fetch(`${base}/orvo/rest/v1/upload/token`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
    });
    assert.strictEqual(res.status, 200, 'token request');
    return (await res.json()).data;
  }

  function client(port, data, options) {
    return new OSS({
      region: data.region,
      accessKeyId: data.accessKeyId,
      accessKeySecret: data.accessKeySecret,
      stsToken: data.securityToken,
      refreshSTSTokenInterval: 3600 * 1000,
      bucket: data.bucket,
      endpoint: `http://localhost:${port}`,
      timeout,
      ...options,
    });
  }

  return { bearer, startCloud, credentials, client };
}

module.exports = { harness };
