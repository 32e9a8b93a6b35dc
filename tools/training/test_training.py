"""Checks of the training tool's pieces that need no corpus:
  /usr/bin/python3 -m unittest discover -s tools/training
The reference check also needs the built CPU runtime: HUSHWELL_CPU_RUNTIME names it (default
build/runtime/cpu/libNVAudioEffects.so); without it that check is skipped.
"""
import os
import tempfile
import unittest
import unittest.mock

import numpy as np
import torch

import export_model
import fullband_check
import import_model
import keystrokes
import mixing
import prepare_data
import prepare_noise
import runtime_check
import train
import transients
import typing_transfer
import widen_recurrent
from mapped_npz import MappedNpz
from model import Denoiser


class ImportModelTest(unittest.TestCase):
    def test_a_written_model_reads_back_exactly_and_damaged_files_are_refused(self):
        for flatness, bins in ((False, 0), (True, 0), (True, 6)):
            with self.subTest(flatness=flatness, deep_filter_bins=bins):
                torch.manual_seed(3)
                model = Denoiser(8, 1e-5, flatness, bins, 3 if bins else 0)
                if bins:
                    torch.nn.init.normal_(model.deep_filter.weight)
                with tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "m.wpkg")
                    export_model.export(model, path)
                    with open(path, "rb") as f:
                        data = f.read()
                back = import_model.read_model(data)
                self.assertEqual((back.hidden, back.band_flatness, back.deep_filter_bins),
                                 (8, flatness, bins))
                self.assertEqual(back.energy_epsilon, float(np.float32(1e-5)))
                for name, value in model.state_dict().items():
                    self.assertTrue(torch.equal(value, back.state_dict()[name]), name)
                flipped = bytearray(data)
                flipped[100] ^= 1
                for damaged in (data[:-4], data + b"\0\0\0\0", b"XX" + data[2:], bytes(flipped),
                                data[:8] + (9).to_bytes(4, "little") + data[12:]):
                    with self.assertRaises(import_model.FormatError):
                        import_model.read_model(damaged)


class DeepFilterTest(unittest.TestCase):
    def test_the_deep_filter_starts_as_nothing_and_then_filters_the_low_bins_causally(self):
        torch.manual_seed(4)
        plain = Denoiser(8, 1e-5, True)
        grown = Denoiser(8, 1e-5, True, 6, 3)
        missing, unexpected = grown.load_state_dict(plain.state_dict(), strict=False)
        self.assertEqual((sorted(missing), unexpected), (["deep_filter.bias", "deep_filter.weight"], []))
        spec = torch.randn(2, 7, 481, dtype=torch.cfloat)
        self.assertTrue(torch.equal(plain(spec)[0], grown(spec)[0]))
        torch.nn.init.normal_(grown.deep_filter.weight)
        out = grown(spec)[0]
        base = plain(spec)[0]
        self.assertTrue(torch.equal(out[..., 0], base[..., 0]))
        self.assertTrue(torch.equal(out[..., 7:], base[..., 7:]))
        self.assertFalse(torch.allclose(out[..., 1:7], base[..., 1:7]))
        # A later frame changes nothing before it.
        later = spec.clone()
        later[:, 4:] = 0
        np.testing.assert_allclose(grown(later)[0][:, :4].detach().numpy(),
                                   out[:, :4].detach().numpy(), rtol=1e-5, atol=1e-6)


class WidenRecurrentTest(unittest.TestCase):
    def test_a_widened_network_computes_what_it_did_and_its_new_units_can_learn(self):
        torch.manual_seed(5)
        for flatness, filter_bins in ((False, 0), (True, 6)):
            narrow = Denoiser(8, 1e-5, flatness, filter_bins, 3 if filter_bins else 0)
            for p in narrow.parameters():
                torch.nn.init.normal_(p, std=0.3)
            wide = Denoiser(13, 1e-5, flatness, filter_bins, 3 if filter_bins else 0)
            wide.load_state_dict(widen_recurrent.widen(narrow.state_dict(), 8, 13, wide))
            spec = torch.randn(2, 9, 481, dtype=torch.cfloat)
            np.testing.assert_allclose(wide(spec)[0].detach().numpy(),
                                       narrow(spec)[0].detach().numpy(), rtol=1e-5, atol=1e-6)
            wide(spec)[0].abs().sum().backward()
            self.assertGreater(float(wide.output.weight.grad[:, 8:13].abs().sum()), 0.0)


RUNTIME = os.environ.get("HUSHWELL_CPU_RUNTIME", os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "runtime", "cpu", "libNVAudioEffects.so"))


@unittest.skipUnless(os.path.exists(RUNTIME), f"no built CPU runtime at {RUNTIME}")
class RuntimeReferenceTest(unittest.TestCase):
    def test_the_runtime_computes_what_the_network_does(self):
        """export_model.py --reference against the C++ runtime, for each layout, over 0.5 s
        (50 frames: long enough for every tap and the recurrent state to matter, short enough
        that the state has not amplified float rounding). Tolerance: 1e-4 of the input's peak
        (about -80 dB), at least 100 times what float rounding gives here."""
        rng = np.random.default_rng(5)
        n = 24000
        t = np.arange(n) / 48000
        x = (0.3 * np.sin(2 * np.pi * 180 * t) * (1 + np.sin(2 * np.pi * 3 * t))
             + 0.1 * np.sin(2 * np.pi * 1250 * t) + 0.05 * rng.standard_normal(n)).astype(np.float32)
        lib = runtime_check.load_runtime(RUNTIME)
        for flatness, bins in ((True, 0), (True, 64)):
            with self.subTest(deep_filter_bins=bins), tempfile.TemporaryDirectory() as tmp:
                torch.manual_seed(6)
                model = Denoiser(32, 1e-5, flatness, bins, 3 if bins else 0)
                if bins:
                    torch.nn.init.normal_(model.deep_filter.weight, std=0.3)
                paths = [os.path.join(tmp, name) for name in ("m.pt", "m.wpkg", "x.f32", "y.f32")]
                torch.save({"model": model.state_dict(), "step": 0,
                            "args": {"hidden": 32, "energy_epsilon": 1e-5,
                                     "band_flatness": flatness, "deep_filter_bins": bins,
                                     "deep_filter_order": 3}}, paths[0])
                x.tofile(paths[2])
                with unittest.mock.patch("sys.argv", ["export_model.py", paths[0], paths[1],
                                                      "--reference", paths[2], paths[3]]):
                    self.assertEqual(export_model.main(), 0)
                expected = np.fromfile(paths[3], dtype="<f4")
                y, latency = runtime_check.run_runtime(lib, paths[1], x)
                self.assertEqual(latency, 480)
                got = y[latency:]
                self.assertEqual(len(got), len(expected))
                # Not a model that passes its input through: the check would be weak.
                self.assertGreater(np.abs(expected - x[:len(expected)]).max(), 0.01)
                np.testing.assert_allclose(got, expected, rtol=0, atol=1e-4 * np.abs(x).max())


class LevelTest(unittest.TestCase):
    def test_speech_level_is_the_projection_gain_and_only_a_drop_costs(self):
        rng = np.random.default_rng(2)
        clean = torch.from_numpy(rng.standard_normal((2, 48000)).astype(np.float32))
        noise = torch.from_numpy(rng.standard_normal((2, 48000)).astype(np.float32))
        noise -= (noise * clean).sum(-1, keepdim=True) / (clean ** 2).sum(-1, keepdim=True) * clean
        levels = train.speech_level_db(torch.stack([0.5 * clean[0], 2 * clean[1]]) + noise, clean)
        np.testing.assert_allclose(levels.numpy(), [-6.0206, 6.0206], atol=1e-3)
        spec = torch.stft(clean, 960, 480, 960, torch.ones(960), center=False,
                          return_complex=True).transpose(1, 2)
        mask = torch.ones(2, spec.shape[-1])
        self.assertAlmostEqual(train.level_loss(0.5 * spec, spec, mask).item(), 6.0206, places=3)
        self.assertAlmostEqual(train.level_loss(2.0 * spec, spec, mask).item(), 0.0, places=5)
        self.assertAlmostEqual(train.level_loss(2.0 * spec, spec, mask, 0.5).item(), 3.0103,
                               places=3)


class KeystrokesTest(unittest.TestCase):
    def test_typing_is_seeded_finite_and_made_of_transients(self):
        n = 2 * keystrokes.RATE_HZ
        for name, make in (("training", keystrokes.typing_noise),
                           ("hidden floor", lambda rng, n: keystrokes.typing_noise(
                               rng, n, (100.0, 100.0))),
                           ("validation", typing_transfer.typing_noise),
                           ("transients", transients.transient_noise)):
            for seed in range(6):
                with self.subTest(recipe=name, seed=seed):
                    x = make(np.random.default_rng(seed), n)
                    np.testing.assert_array_equal(x, make(np.random.default_rng(seed), n))
                    self.assertEqual((x.dtype, len(x)), (np.float32, n))
                    self.assertTrue(np.all(np.isfinite(x)))
                    frames = np.mean(x[:n // 480 * 480].reshape(-1, 480) ** 2, axis=1)
                    # Keystrokes stand far above the floor between them.
                    self.assertGreater(10 * np.log10(frames.max() / np.median(frames)), 15.0)

    def test_the_floor_lies_where_it_is_asked_for(self):
        n = 2 * keystrokes.RATE_HZ
        quietest = []
        for floor_db in ((30.0, 30.0), (90.0, 90.0)):
            x = keystrokes.typing_noise(np.random.default_rng(1), n, floor_db)
            frames = np.mean(x[:n // 480 * 480].reshape(-1, 480) ** 2, axis=1)
            quietest.append(10 * np.log10(frames.min()))
        self.assertGreater(quietest[0] - quietest[1], 50.0)


if __name__ == "__main__":
    unittest.main()


def _packed(clips):
    return (np.concatenate(clips).astype(np.int16),
            np.concatenate([[0], np.cumsum([len(c) for c in clips])]).astype(np.int64))


class MappedNpzTest(unittest.TestCase):
    def test_mapped_arrays_equal_what_numpy_reads_and_cannot_be_written(self):
        arrays = dict(audio=np.arange(-5000, 5000, dtype=np.int16),
                      fortran=np.asfortranarray(np.arange(12.0).reshape(3, 4)),
                      names=np.array(["fr-armelle", "kal"]), empty=np.zeros(0, np.int64))
        with tempfile.TemporaryDirectory() as tmp:
            for save in (np.savez, np.savez_compressed):
                path = os.path.join(tmp, save.__name__ + ".npz")
                save(path, **arrays)
                mapped = MappedNpz(path)
                self.assertEqual(sorted(mapped.files), sorted(arrays))
                self.assertIn("audio", mapped)
                for name, want in arrays.items():
                    with self.subTest(save=save.__name__, array=name):
                        got = mapped[name]
                        self.assertEqual(got.dtype, want.dtype)
                        self.assertEqual(got.shape, want.shape)
                        self.assertTrue(np.array_equal(got, want))
            with self.assertRaises(ValueError):
                MappedNpz(os.path.join(tmp, "savez.npz"))["audio"][0] = 1


class ExtraAmbientTest(unittest.TestCase):
    def test_extra_clips_join_only_the_corpus_they_are_added_to_and_bad_files_are_refused(self):
        rng = np.random.default_rng(5)
        t = np.arange(16000) / 16000
        tone = (8000 * np.sin(2 * np.pi * 1000 * t)).astype(np.int16)
        hiss = (3000 * rng.standard_normal(8000)).astype(np.int16)
        speech, offsets = _packed([(3000 * rng.standard_normal(8000)).astype(np.int16)])
        with tempfile.TemporaryDirectory() as tmp:
            base = dict(train_audio=speech, train_offsets=offsets, train_speaker=np.array(["a"]),
                        music_train=hiss, speaker_names=np.array(["a"]),
                        speaker_rate_hz=np.array([8000]))
            paths = {}
            for name, extra in (
                    ("corpus", dict(zip(("ambient_train_audio", "ambient_train_offsets"),
                                        _packed([hiss])), ambient_train_rate_hz=np.array([8000]))),
                    ("plain", {}),
                    ("more", dict(zip(("ambient_train_audio", "ambient_train_offsets"),
                                      _packed([tone])), ambient_train_rate_hz=np.array([16000]))),
                    ("damaged", dict(ambient_train_audio=tone,
                                     ambient_train_offsets=np.array([0, 99999]),
                                     ambient_train_rate_hz=np.array([16000])))):
                paths[name] = os.path.join(tmp, name + ".npz")
                np.savez(paths[name], **(base if name in ("corpus", "plain") else {}), **extra)
            corpus = mixing.Corpus(paths["corpus"], "train", "train")
            untouched = mixing.Corpus(paths["corpus"], "train", "train")
            self.assertEqual(corpus.add_ambient(paths["more"]), 1)

            def tonal_share(c):
                hits = 0
                for s in range(40):
                    x = mixing.noise_segment(np.random.default_rng(s), c, "ambient", 4800, "a")
                    p = np.abs(np.fft.rfft(x)) ** 2
                    hits += p[100] > 0.5 * p.sum()  # 1 kHz at 10 Hz a bin
                return hits / 40

            self.assertGreater(tonal_share(corpus), 0.2)
            self.assertEqual(tonal_share(untouched), 0.0)
            self.assertEqual(len(untouched.ambient), 1)
            for corpus_name, extra_name in (("plain", "more"), ("corpus", "damaged"),
                                            ("corpus", "plain")):
                with self.subTest(corpus=corpus_name, extra=extra_name):
                    with self.assertRaises(ValueError):
                        mixing.Corpus(paths[corpus_name], "train", "train").add_ambient(
                            paths[extra_name])


class KeptApartSpeakersTest(unittest.TestCase):
    def test_a_speaker_kept_apart_is_neither_voice_nor_babble(self):
        rng = np.random.default_rng(6)
        t = np.arange(16000) / 8000
        # Speaker b alone speaks a 1 kHz tone: any of it in a mixture means b was drawn.
        clips = [(3000 * rng.standard_normal(16000)).astype(np.int16) for _ in range(4)]
        clips.append((8000 * np.sin(2 * np.pi * 1000 * t)).astype(np.int16))
        audio, offsets = _packed(clips)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "corpus.npz")
            np.savez(path, train_audio=audio, train_offsets=offsets,
                     train_speaker=np.array(["a", "a", "c", "c", "b"]), music_train=clips[0])

            def tone_share(corpus):
                hits = 0
                for s in range(30):
                    noisy, _, _, _, _ = mixing.make_item(np.random.default_rng(s), corpus,
                                                         "babble", 0.0, n=9600)
                    p = np.abs(np.fft.rfft(noisy)) ** 2
                    hits += p[200] > 0.05 * p.sum()  # 1 kHz at 5 Hz a bin
                return hits / 30

            self.assertGreater(tone_share(mixing.Corpus(path, "train", "train")), 0.2)
            self.assertEqual(tone_share(mixing.Corpus(path, "train", "train",
                                                      exclude_speakers=("b",))), 0.0)
            with self.assertRaises(ValueError):
                mixing.Corpus(path, "train", "train", only_speakers=("nobody",))


class HighVoicesTest(unittest.TestCase):
    def test_high_voices_go_up_in_pitch_keep_their_tempo_if_asked_and_the_check_hears_it(self):
        # One speaker: 200 Hz harmonics, 4 syllables a second.
        t = np.arange(16000) / 8000
        voice = sum(np.sin(2 * np.pi * 200 * k * t) / k for k in range(1, 6))
        voice *= 0.5 - 0.5 * np.cos(2 * np.pi * 4 * t)
        audio, offsets = _packed([(6000 * voice).astype(np.int16)] * 2)

        def syllables_per_second(x):
            envelope = np.abs(np.fft.rfft(np.abs(x) - np.mean(np.abs(x))))
            return np.argmax(envelope[2:200]) + 2  # 1 Hz a bin; the pauses between clips: 1 Hz

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "corpus.npz")
            np.savez(path, train_audio=audio, train_offsets=offsets,
                     train_speaker=np.array(["a", "a"]), music_train=audio)
            corpus = mixing.Corpus(path, "train", "train")
            # (share, keeps tempo): pitch range, syllable rate range
            for share, keep, pitch, rate in (
                    (0.0, False, (180, 225), (3, 5)), (1.0, False, (245, 435), (5, 9)),
                    (1.0, True, (245, 435), (3, 5))):
                for seed in range(6):
                    _, clean, _, _, _ = mixing.make_item(
                        np.random.default_rng(seed), corpus, "white", 60.0, n=48000,
                        high_voice_share=share, high_voice_keeps_tempo=keep)
                    with self.subTest(share=share, keep=keep, seed=seed):
                        self.assertTrue(pitch[0] < fullband_check.median_pitch_hz(clean)
                                        < pitch[1])
                        self.assertTrue(rate[0] <= syllables_per_second(clean) <= rate[1])


class RecordedVoicesTest(unittest.TestCase):
    def test_the_loss_band_stays_within_the_voice_and_a_hissing_floor_is_seen(self):
        rng = np.random.default_rng(0)

        def voice(rate, top_hz, seconds=1.0, floor_db=None):
            """Noise swelling in and out four times a second between silences (a voice's
            stand-in), low-passed at top_hz."""
            n = int(rate * seconds)
            x = rng.standard_normal(n)
            spectrum = np.fft.rfft(x)
            spectrum[np.fft.rfftfreq(n, 1 / rate) > top_hz] = 0
            t = np.arange(n) % (rate // 4)
            swell = np.where(t < rate // 8, np.sin(np.pi * t / (rate // 8)) ** 2, 0.0)
            x = np.fft.irfft(spectrum, n) * swell
            if floor_db is not None:
                x = x + rng.standard_normal(n) * 10 ** (floor_db / 20)
            return (x / np.abs(x).max() * 16000).astype(np.int16)

        # (recording's rate, its voice's top): loss band 0.475 x the rate, never above the top.
        for native, top, expected in [(44100, 20000, 40000), (44100, 5000, 8000),
                                      (22050, 10500, 16000), (8000, 3900, 8000)]:
            clips = [voice(native, top) for _ in range(3)]
            rate = prepare_data.band_rate_hz(prepare_data.top_hz(clips, native), native)
            self.assertEqual(rate, expected, (native, top))
        clean = prepare_data.level_range_db(voice(44100, 20000, floor_db=-60), 44100)
        hiss = prepare_data.level_range_db(voice(44100, 20000, floor_db=-30), 44100)
        self.assertGreater(clean, prepare_data.RECORDED_MIN_RANGE_DB)
        self.assertLess(hiss, prepare_data.RECORDED_MIN_RANGE_DB)


class PrepareNoiseTest(unittest.TestCase):
    def test_opensfx_entries_and_repeated_recordings_are_found(self):
        wavs = [b"RIFF" + bytes([i]) * (40 + i) for i in range(3)]
        titles = [b'"Wind". By someone', b'"Jackhammer"', b'"Oooh"']
        table_size = 8 * len(wavs)
        body, table = b"", b""
        for title, wav in zip(titles, wavs):
            table += np.array([(table_size + len(body)) | 0x80000000, len(wav)],
                              dtype="<u4").tobytes()
            body += bytes([len(title)]) + title + wav
        entries = list(prepare_noise.opensfx_entries(table + body))
        self.assertEqual([(i, t.encode(), w) for i, t, w in entries],
                         list(zip(range(3), titles, wavs)))
        with self.assertRaises(ValueError):
            list(prepare_noise.opensfx_entries(table + body[:-5]))
        x = np.random.default_rng(1).standard_normal(1000)
        others = [("a", (1000 * x).astype(np.int16)),
                  ("b", (1000 * np.random.default_rng(2).standard_normal(1000)).astype(np.int16))]
        self.assertEqual(prepare_noise.same_recording(others, (300 * x).astype(np.int16)), "a")
        self.assertIsNone(prepare_noise.same_recording(others[1:], (300 * x).astype(np.int16)))
