// The official object storage client (ali-oss) against `holostage cloud`: puts with V1 and
// V4 signatures, path style and bare host, range reads, and the storage's refusals.
//   node oss_peer_test.js <holostage executable> <scratch folder>
'use strict';

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { harness } = require('./cloud_harness');

const [holostage, scratch] = process.argv.slice(2);
const lifetimeSeconds = 4;
const { bearer, startCloud, credentials, client } = harness(holostage, {
  cloudArgs: ['--credential-ttl', String(lifetimeSeconds)],
  timeout: 10000,
});

async function expectRefusal(promise, code, what) {
  try {
    await promise;
  } catch (err) {
    assert.strictEqual(err.code, code, `${what}: ${err.code} ${err.message}`);
    assert.strictEqual(err.status, 403, `${what}: status`);
    return;
  }
  assert.fail(`${what}: the put was accepted`);
}

async function main() {
  const dataDir = path.join(scratch, 'cloud-data');
  fs.rmSync(dataDir, { recursive: true, force: true });
  const cloud = await startCloud(dataDir);
  let failed = false;
  try {
    const styles = [
      { name: 'V1 path style', options: { sldEnable: true } },
      { name: 'V1 bare host', options: { cname: true } },
      { name: 'V4 path style', options: { sldEnable: true, authorizationV4: true } },
      { name: 'V4 bare host', options: { cname: true, authorizationV4: true } },
    ];
    for (const style of styles) {
      const data = await credentials(cloud.base);
      const key = `${data.path}/${crypto.randomUUID()}_clip (1)+${style.options.authorizationV4 ? 'v4' : 'v1'}.mp4`;
      const body = crypto.randomBytes(200 * 1024 + 3);
      const result = await client(cloud.port, data, style.options).put(key, body);
      assert.strictEqual(result.res.status, 200, `${style.name}: status`);
      const stored = fs.readFileSync(path.join(dataDir, 'objects', data.bucket, key));
      assert.ok(stored.equals(body), `${style.name}: stored bytes differ`);
      console.log(`ok - ${style.name} put ${key}`);
    }

    {
      // Range reads by the official client: a slice, the last byte, a suffix, and a start
      // past the end (416, answered at once).
      const data = await credentials(cloud.base);
      const key = `${data.path}/${crypto.randomUUID()}_ranged.bin`;
      const body = crypto.randomBytes(300000);
      const store = client(cloud.port, data, { sldEnable: true, authorizationV4: true });
      await store.put(key, body);
      const reads = [
        { range: 'bytes=0-99', from: 0, to: 100 },
        { range: 'bytes=299999-', from: 299999, to: 300000 },
        { range: 'bytes=-500', from: 299500, to: 300000 },
        { range: 'bytes=1000-999999999', from: 1000, to: 300000 },
      ];
      for (const read of reads) {
        const result = await store.get(key, { headers: { Range: read.range } });
        assert.strictEqual(result.res.status, 206, `${read.range}: status`);
        assert.strictEqual(result.res.headers['content-range'],
                           `bytes ${read.from}-${read.to - 1}/${body.length}`, `${read.range}: Content-Range`);
        assert.ok(result.content.equals(body.subarray(read.from, read.to)), `${read.range}: bytes`);
      }
      const started = Date.now();
      try {
        await store.get(key, { headers: { Range: 'bytes=999999999-' } });
        assert.fail('a range past the end was answered');
      } catch (err) {
        assert.strictEqual(err.status, 416, `past the end: ${err.status} ${err.message}`);
      }
      assert.ok(Date.now() - started < 5000, 'the refusal of a range past the end took long');
      console.log('ok - range reads');
    }

    for (const v4 of [false, true]) {
      const data = await credentials(cloud.base);
      const wrong = { ...data, accessKeySecret: data.accessKeySecret.replace(/^./, c => (c === 'A' ? 'B' : 'A')) };
      await expectRefusal(
        client(cloud.port, wrong, { sldEnable: true, authorizationV4: v4 }).put(`${data.path}/x.bin`, Buffer.from('x')),
        'SignatureDoesNotMatch', `wrong secret ${v4 ? 'V4' : 'V1'}`);
      await expectRefusal(
        client(cloud.port, data, { cname: true, authorizationV4: v4 }).put('elsewhere/x.bin', Buffer.from('x')),
        'AccessDenied', `key outside the prefix ${v4 ? 'V4' : 'V1'}`);
      console.log(`ok - ${v4 ? 'V4' : 'V1'} refusals`);
    }

    const data = await credentials(cloud.base);
    await new Promise(r => setTimeout(r, (lifetimeSeconds + 1) * 1000));
    for (const v4 of [false, true])
      await expectRefusal(
        client(cloud.port, data, { sldEnable: true, authorizationV4: v4 }).put(`${data.path}/late.bin`, Buffer.from('late')),
        'SecurityTokenExpired', `expired token ${v4 ? 'V4' : 'V1'}`);
    console.log('ok - expired credentials refused');

    const log = cloud.log();
    assert.ok(!log.includes(bearer), 'the bearer token appeared in the log');
    assert.ok(!log.includes(data.accessKeySecret), 'a secret appeared in the log');
    assert.ok(!log.includes(data.securityToken), 'a security token appeared in the log');
  } catch (err) {
    failed = true;
    console.error(`not ok - ${err.message}`);
    console.error(cloud.log());
  } finally {
    cloud.child.kill('SIGTERM');
  }
  process.exit(failed ? 1 : 0);
}

main().catch(err => {
  console.error(`not ok - ${err.stack || err}`);
  process.exit(1);
});
