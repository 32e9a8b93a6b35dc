"""Checks of the training tool's pieces that need no corpus:
  /usr/bin/python3 -m unittest discover -s tools/training
"""
import os
import tempfile
import unittest

import numpy as np
import torch

import export_model
import import_model
import keystrokes
import train
from model import Denoiser


class ImportModelTest(unittest.TestCase):
    def test_a_written_model_reads_back_exactly_and_damaged_files_are_refused(self):
        for flatness in (False, True):
            with self.subTest(flatness=flatness):
                torch.manual_seed(3)
                model = Denoiser(8, 1e-5, flatness)
                with tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "m.wpkg")
                    export_model.export(model, path)
                    with open(path, "rb") as f:
                        data = f.read()
                back = import_model.read_model(data)
                self.assertEqual((back.hidden, back.band_flatness), (8, flatness))
                self.assertEqual(back.energy_epsilon, float(np.float32(1e-5)))
                for name, value in model.state_dict().items():
                    self.assertTrue(torch.equal(value, back.state_dict()[name]), name)
                for damaged in (data[:-4], data + b"\0\0\0\0", b"XX" + data[2:],
                                data[:8] + (9).to_bytes(4, "little") + data[12:]):
                    with self.assertRaises(import_model.FormatError):
                        import_model.read_model(damaged)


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


class KeystrokesTest(unittest.TestCase):
    def test_typing_is_seeded_finite_and_made_of_transients(self):
        n = 2 * keystrokes.RATE_HZ
        for seed in range(6):
            x = keystrokes.typing_noise(np.random.default_rng(seed), n)
            np.testing.assert_array_equal(x, keystrokes.typing_noise(np.random.default_rng(seed),
                                                                     n))
            self.assertEqual((x.dtype, len(x)), (np.float32, n))
            self.assertTrue(np.all(np.isfinite(x)))
            frames = np.mean(x[:n // 480 * 480].reshape(-1, 480) ** 2, axis=1)
            # Keystrokes stand far above the floor between them.
            self.assertGreater(10 * np.log10(frames.max() / np.median(frames)), 15.0, seed)


if __name__ == "__main__":
    unittest.main()
