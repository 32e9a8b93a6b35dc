#!/usr/bin/python3
"""Trains the denoiser; resumes from RUN/last.pt when present, checkpoints every few minutes.

Run it niced on at most two threads (the machine is shared):
  nice -n 19 /usr/bin/python3 tools/training/train.py --run /var/cache/hushwell-training/run1
Batch s draws its mixtures from a generator seeded with (seed, s), so a resumed run sees the
same data as an uninterrupted one.
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch

import features as F
import keystrokes
import mixing
from model import Denoiser

COMPRESS = 0.3
ROBUST_SEED = 1012
# train.py options passed through to mixing.make_item under the same names.
AUGMENTATIONS = ("host_band_probability", "noise_band_probability", "noise_band_lowest_top_hz",
                 "floor_noise_probability", "babble_share", "noise_bed_probability",
                 "lead_in_probability", "noise_onset_probability", "room_noise_probability",
                 "typing_share", "typing_layer_probability", "speed_range", "typing_floor_db",
                 "transient_share", "high_voice_share", "high_voice_keeps_tempo",
                 "noise_alone_share")
TYPING_VAL_SEED = 2012


def masked_loss(enh, ref, mask):
    """Compressed magnitude and compressed complex spectrum errors, bins above each clip's
    speech bandwidth masked out (band-limited recordings must not teach that the high band is
    noise)."""
    def compress(s):
        mag = torch.sqrt(s.real ** 2 + s.imag ** 2 + 1e-12)
        return mag ** COMPRESS, s * (mag ** (COMPRESS - 1))
    em, ec = compress(enh)
    rm, rc = compress(ref)
    mag_err = (em - rm) ** 2
    cplx_err = (ec - rc).abs() ** 2
    denom = mask.sum() * enh.shape[1] + 1e-9
    return ((mag_err + 0.3 * cplx_err) * mask[:, None, :]).sum() / denom


def si_sdr_loss(enh, ref, mask):
    """Minus the mean SI-SDR in dB of the band-limited output, over items that hold speech. It
    weighs distortion in quiet, nearly clean items that the spectral error barely sees."""
    est_t = overlap_add(enh * mask[:, None, :]).flatten(1)
    ref_t = overlap_add(ref * mask[:, None, :]).flatten(1)
    voiced = (ref_t ** 2).mean(-1) > 1e-9
    if not bool(voiced.any()):
        return enh.real.sum() * 0.0
    return -si_sdr(est_t[voiced], ref_t[voiced]).mean()


def speech_level_db(est, ref):
    """Per item: 20 log10 of the projection's factor a of est on ref (means removed), the gain
    the clean speech got inside the output."""
    ref = ref - ref.mean(-1, keepdim=True)
    est = est - est.mean(-1, keepdim=True)
    a = (est * ref).sum(-1) / ((ref ** 2).sum(-1) + 1e-12)
    return 20 * torch.log10(a.clamp_min(1e-5))


def level_loss(enh, ref, mask, rise_weight=0.0):
    """Mean over items that hold speech of how far (dB) the band-limited speech was turned down
    in the output; turning it up costs rise_weight per dB. SI-SDR does not see a voice pulled
    down evenly, and the spectral error hardly sees it in loud noise."""
    est_t = overlap_add(enh * mask[:, None, :]).flatten(1)
    ref_t = overlap_add(ref * mask[:, None, :]).flatten(1)
    voiced = (ref_t ** 2).mean(-1) > 1e-9
    if not bool(voiced.any()):
        return enh.real.sum() * 0.0
    level = speech_level_db(est_t[voiced], ref_t[voiced])
    return (torch.relu(-level) + rise_weight * torch.relu(level)).mean()


def pause_loss(enh, noisy, clean_spec):
    """Mean residual noise in dB over the frames where the clean speech is silent (pauses, noise
    before the voice), per item that has such frames: what a listener hears as the noise floor.
    Linear power, so the band that holds most of a rumble's power counts as such; the spectral
    error, averaged over bins, barely sees the three bins below 100 Hz."""
    clean_energy = (clean_spec.abs() ** 2).sum(-1)
    silent = clean_energy <= 1e-10 * clean_energy.amax(-1, keepdim=True).clamp_min(1e-20)
    noisy_energy = (noisy.abs() ** 2).sum(-1)
    silent = silent & (noisy_energy > 0)
    items = silent.any(-1)
    if not bool(items.any()):
        return enh.real.sum() * 0.0
    out = ((enh.abs() ** 2).sum(-1) * silent).sum(-1)
    inp = (noisy_energy * silent).sum(-1)
    return (10 * torch.log10((out[items] + 1e-20) / (inp[items] + 1e-20))).mean()


def bin_mask(cutoff_hz):
    freqs = torch.arange(F.BINS, dtype=torch.float32) * (F.RATE_HZ / F.WINDOW)
    return (freqs[None, :] <= cutoff_hz[:, None]).float()


def overlap_add(spec):
    """Synthesis as the runtime does it; chunk t (t >= 1) is input samples [HOP t, HOP t + HOP)."""
    frames = torch.fft.irfft(spec, n=F.WINDOW) * torch.from_numpy(F.window())
    return frames[:, 1:, :F.HOP] + frames[:, :-1, F.HOP:]


def si_sdr(est, ref):
    ref = ref - ref.mean(-1, keepdim=True)
    est = est - est.mean(-1, keepdim=True)
    a = (est * ref).sum(-1, keepdim=True) / ((ref ** 2).sum(-1, keepdim=True) + 1e-12)
    t = a * ref
    return 10 * torch.log10((t ** 2).sum(-1) / (((est - t) ** 2).sum(-1) + 1e-12) + 1e-12)


def si_sdr_improvement(enh_t, noisy, clean):
    """Per item: SI-SDR of the synthesised output over that of the input, both against the clean
    speech, one hop later (the synthesis delay)."""
    n = enh_t.shape[1]
    ref = clean[:, F.HOP:F.HOP + n]
    return si_sdr(enh_t, ref) - si_sdr(noisy[:, F.HOP:F.HOP + n], ref)


def power_ratio_db(out, inp):
    """Per item: the power of spectrum out over that of spectrum inp, in dB."""
    return 10 * torch.log10((out.abs() ** 2).sum((1, 2)) / ((inp.abs() ** 2).sum((1, 2)) + 1e-20)
                            + 1e-20)


@torch.no_grad()
def validate_robust(model, robust):
    """SI-SDRi on layered noises, and how far the noise alone is brought down (dB): on average,
    over the tenth of the items where it goes down least, and in the first second."""
    noisy = torch.from_numpy(robust["noisy"])
    clean = torch.from_numpy(robust["clean"])
    enh, _ = model(F.stft(noisy))
    gain = si_sdr_improvement(overlap_add(enh).flatten(1), noisy, clean)
    noise_spec = F.stft(noisy - clean)
    noise_out, _ = model(noise_spec)
    noise_db = power_ratio_db(noise_out, noise_spec).sort().values
    worst = noise_db[-max(1, len(noise_db) // 10):]
    # The first second from a blank state: how fast a steady noise is learned.
    first = slice(0, F.RATE_HZ // F.HOP)
    start_db = power_ratio_db(noise_out[:, first], noise_spec[:, first])
    return {"robust_si_sdr_i_db": float(gain.mean()), "robust_noise_db": float(noise_db.mean()),
            "robust_noise_worst_db": float(worst.mean()),
            "robust_noise_start_db": float(start_db.mean())}


@torch.no_grad()
def run_set(model, mixes):
    """The set's mixtures through the model: mean spectral loss, and per item the SI-SDR
    improvement and the speech's level change (dB)."""
    noisy = torch.from_numpy(mixes["noisy"])
    clean = torch.from_numpy(mixes["clean"])
    mask = bin_mask(torch.from_numpy(mixes["cutoff_hz"]))
    losses, enh_out = [], []
    for i in range(0, len(noisy), 32):
        xs, cs = F.stft(noisy[i:i + 32]), F.stft(clean[i:i + 32])
        enh, _ = model(xs)
        losses.append(masked_loss(enh, cs, mask[i:i + 32]).item())
        enh_out.append(overlap_add(enh).flatten(1))
    enh_t = torch.cat(enh_out)
    gain = si_sdr_improvement(enh_t, noisy, clean).numpy()
    level = speech_level_db(enh_t, clean[:, F.HOP:F.HOP + enh_t.shape[1]]).numpy()
    return float(np.mean(losses)), gain, level


@torch.no_grad()
def validate(model, val, robust=None, typing=None, unseen=None, new_typing=None):
    loss, gain, level = run_set(model, val)
    types, snrs = val["noise_type"], val["snr_db"]
    report = {"loss": loss, "si_sdr_i_db": float(gain.mean()), "level_db": float(level.mean()),
              "level_snr-5": float(level[snrs == -5].mean()),
              "level_snr0": float(level[snrs == 0].mean())}
    if robust is not None:
        report.update(validate_robust(model, robust))
    if typing is not None:
        _, typing_gain, typing_level = run_set(model, typing)
        report["typing_si_sdr_i_db"] = float(typing_gain.mean())
        report["typing_level_db"] = float(typing_level.mean())
    if new_typing is not None:
        report["new_typing_si_sdr_i_db"] = float(run_set(model, new_typing)[1].mean())
    if unseen is not None:
        report.update({f"unseen_{k}": v for k, v in validate(model, unseen).items()})
    for k, name in enumerate(mixing.ALL_NOISE_TYPES):
        if np.any(types == k):
            report[f"si_sdr_i_{name}"] = float(gain[types == k].mean())
    for s in mixing.EVAL_SNRS_DB:
        report[f"si_sdr_i_snr{s}"] = float(gain[snrs == s].mean())
    return report


def save(path, state):
    tmp = path + ".tmp"
    torch.save(state, tmp)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache", default="/var/cache/hushwell-training")
    ap.add_argument("--run", default="/var/cache/hushwell-training/run1")
    ap.add_argument("--corpus", default="corpus.npz",
                    help="corpus file in the cache (corpus_v2.npz: more voices, ambient noise, "
                         "rooms; corpus_v3.npz: corpus_v2's and eight voices more)")
    ap.add_argument("--val", default="val_mixes.npz", help="validation mixtures in the cache")
    ap.add_argument("--unseen-val",
                    help="also validate on these mixtures of speakers kept apart "
                         "(prepare_data.py's val_unseen_v3.npz, in the cache); their speakers "
                         "leave the training corpus")
    ap.add_argument("--new-typing-val",
                    help="also validate on these mixtures with typing of recipes that training "
                         "never uses (prepare_data.py's val_typing_unseen_v3.npz, in the cache)")
    ap.add_argument("--extra-ambient",
                    help="more recorded noise (prepare_noise.py's ambient_more.npz, in the "
                         "cache): its training clips join the training corpus's ambient clips; "
                         "validation and the other check sets are left as they are")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--hidden", type=int, default=96)
    ap.add_argument("--segment-seconds", type=float, default=1.0)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--steps", type=int, default=40000)
    ap.add_argument("--host-band-probability", type=float, default=0.0,
                    help="share of items band-limited as a 44.1 kHz host's audio is")
    ap.add_argument("--noise-band-probability", type=float, default=0.0,
                    help="share of noises band-limited (low-pass, sometimes a low cut)")
    ap.add_argument("--noise-band-lowest-top-hz", type=float, default=2000.0,
                    help="lowest top of a band-limited noise (100 also makes rumbles)")
    ap.add_argument("--floor-noise-probability", type=float, default=0.0,
                    help="share of items with a faint white floor in the noise")
    ap.add_argument("--energy-epsilon", type=float, default=F.ENERGY_EPSILON,
                    help="added to every band energy before the log: 1e-5 hides floors below "
                    "about -95 dBFS (a 16-bit file's) from the network")
    ap.add_argument("--babble-share", type=float, default=0.0,
                    help="share of items with babble for noise (the rest: any type)")
    ap.add_argument("--noise-bed-probability", type=float, default=0.0,
                    help="share of noises with one or two steady layers added (rumble, hiss, "
                    "hum, fan, speech-shaped), each with its own band and level")
    ap.add_argument("--pause-weight", type=float, default=0.0,
                    help="weight of the residual noise in the speech's pauses (per dB)")
    ap.add_argument("--lead-in-probability", type=float, default=0.0,
                    help="share of items with noise alone for their first 0.2 to 1.2 s")
    ap.add_argument("--noise-alone-share", type=float, default=0.05,
                    help="share of items that hold no voice at all: a network that seldom hears "
                         "a noise alone for long can take a steady one for a voice")
    ap.add_argument("--room-noise-probability", type=float, default=0.0,
                    help="share of noises with a room's rumble under a band-passed hiss added")
    ap.add_argument("--noise-onset-probability", type=float, default=0.0,
                    help="share of items that start silent, the noise coming in before the voice")
    ap.add_argument("--typing-share", type=float, default=0.0,
                    help="share of items with procedural keyboard typing for noise")
    ap.add_argument("--typing-layer-probability", type=float, default=0.0,
                    help="share of the other noises with typing over them (-10 to +10 dB)")
    ap.add_argument("--speed-range", type=float, default=0.1,
                    help="the voice's speed (pitch, formants, tempo) changes by up to this share")
    ap.add_argument("--typing-floor-db", type=lambda v: tuple(float(x) for x in v.split(",")),
                    default=keystrokes.FLOOR_DB,
                    help="LOW,HIGH: the typing's faint floor lies this far (dB) under its peak "
                    "(30,55: every earlier run's; 30,100 also hides it)")
    ap.add_argument("--transient-share", type=float, default=0.0,
                    help="share of the typing drawn (--typing-share, --typing-layer-probability) "
                    "that is short sounds of any kind (transients.py) instead of keystrokes")
    ap.add_argument("--high-voice-share", type=float, default=0.0,
                    help="share of the voices sped up 1.25 to 2.1 times (pitch and formants "
                    "up, as children's, shouts and song are)")
    ap.add_argument("--high-voice-keeps-tempo", action="store_true",
                    help="the high voices are stretched back to their own tempo")
    ap.add_argument("--typing-val-items", type=int, default=0,
                    help="also validate on this many fixed typing mixtures (training's recipes, "
                    "validation speakers)")
    ap.add_argument("--level-rise", type=float, default=0.0,
                    help="a rise of the speech's level costs this many times a drop in the "
                         "level term (a deep filter otherwise lifts the low bins for free)")
    ap.add_argument("--level-weight", type=float, default=0.0,
                    help="weight of how far the speech is turned down in the output (per dB)")
    ap.add_argument("--deep-filter-bins", type=int, default=0,
                    help="a complex filter over the last frames on bins 1 to this (model format 5)")
    ap.add_argument("--deep-filter-order", type=int, default=3,
                    help="the deep filter's taps: the current frame and the ones before it")
    ap.add_argument("--band-flatness", action="store_true",
                    help="each band's spectral flatness as a second input feature (format 3)")
    ap.add_argument("--remove-clip-dc", action="store_true",
                    help="take each speech clip's DC offset off before mixing")
    ap.add_argument("--robust-items", type=int, default=0,
                    help="also validate on this many fixed mixtures with layered noises")
    ap.add_argument("--init", help="start from this checkpoint's weights (a new optimiser and "
                    "schedule); ignored when the run resumes")
    ap.add_argument("--si-sdr-weight", type=float, default=0.0,
                    help="weight of the SI-SDR term (per dB) beside the spectral error")
    # One thread trains faster than two while other work keeps the cores busy.
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--val-every", type=int, default=250)
    ap.add_argument("--keep-steps", type=lambda v: {int(s) for s in v.split(",")}, default=set(),
                    help="also save the weights at these steps as RUN/stepN.pt (e.g. 97,150)")
    ap.add_argument("--val-at-start", action="store_true",
                    help="validate the starting weights first, as step 0 (not on a resume)")
    ap.add_argument("--checkpoint-minutes", type=float, default=3.0)
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.run, exist_ok=True)
    unseen = None
    if args.unseen_val:
        unseen = dict(np.load(os.path.join(args.cache, args.unseen_val)))
    kept_apart = tuple(str(s) for s in unseen.pop("speakers")) if unseen else ()
    corpus = mixing.Corpus(os.path.join(args.cache, args.corpus), "train", "train",
                           remove_dc=args.remove_clip_dc, exclude_speakers=kept_apart)
    if kept_apart:
        print(f"kept apart for validation: {', '.join(kept_apart)}", flush=True)
    if args.extra_ambient:
        try:
            added = corpus.add_ambient(os.path.join(args.cache, args.extra_ambient))
        except (OSError, ValueError) as e:
            raise SystemExit(f"train: --extra-ambient: {e}")
        print(f"ambient: {added} more training clips, {len(corpus.ambient)} in all", flush=True)
    val = dict(np.load(os.path.join(args.cache, args.val)))
    new_typing = None
    if args.new_typing_val:
        new_typing = dict(np.load(os.path.join(args.cache, args.new_typing_val)))
    robust = None
    if args.robust_items:
        # Validation speakers under layered, band-limited noises: a check beside the validation
        # set, whose noises are one type each.
        robust = mixing.fixed_set(
            mixing.Corpus(os.path.join(args.cache, args.corpus), "val", "train",
                          remove_dc=args.remove_clip_dc),
            args.robust_items, ROBUST_SEED, noise_bed_probability=1.0,
            noise_band_lowest_top_hz=100.0)
    typing = None
    if args.typing_val_items:
        typing = mixing.fixed_set(
            mixing.Corpus(os.path.join(args.cache, args.corpus), "val", "train",
                          remove_dc=args.remove_clip_dc),
            args.typing_val_items, TYPING_VAL_SEED, kinds=(mixing.TYPING,))
    model = Denoiser(args.hidden, args.energy_epsilon, args.band_flatness,
                     args.deep_filter_bins, args.deep_filter_order if args.deep_filter_bins else 0)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    sched = torch.optim.lr_scheduler.LambdaLR(
        opt, lambda s: min(1.0, (s + 1) / 100) * max(0.1, 1 - s / args.steps))
    step, best = 0, -1e9
    last = os.path.join(args.run, "last.pt")
    if os.path.exists(last):
        state = torch.load(last)
        model.load_state_dict(state["model"])
        opt.load_state_dict(state["opt"])
        sched.load_state_dict(state["sched"])
        step, best = state["step"], state["best"]
        print(f"resumed at step {step} (best validation SI-SDRi {best:.2f} dB)", flush=True)
    elif args.init:
        missing, unexpected = model.load_state_dict(torch.load(args.init)["model"], strict=False)
        # A checkpoint without the deep filter grows one that starts as nothing (zero weights).
        if unexpected or any(not k.startswith("deep_filter.") for k in missing):
            sys.exit(f"{args.init}: missing {missing}, unexpected {unexpected}")
        print(f"weights from {args.init}" + (" (a new deep filter)" if missing else ""),
              flush=True)
    params = sum(p.numel() for p in model.parameters())
    print(f"model: {params} parameters; args {vars(args)}", flush=True)

    def checkpoint():
        save(last, {"model": model.state_dict(), "opt": opt.state_dict(),
                    "sched": sched.state_dict(), "step": step, "best": best,
                    "args": vars(args)})

    def validate_and_log(model, val, robust, typing, step, best):
        model.eval()
        report = validate(model, val, robust, typing, unseen, new_typing)
        model.train()
        report["step"] = step
        with open(os.path.join(args.run, "validation.jsonl"), "a") as f:
            f.write(json.dumps(report) + "\n")
        print("validation " + " ".join(f"{k} {v:.2f}" for k, v in report.items()), flush=True)
        if report["si_sdr_i_db"] > best:
            best = report["si_sdr_i_db"]
            save(os.path.join(args.run, "best.pt"),
                 {"model": model.state_dict(), "step": step, "validation": report,
                  "args": vars(args)})
        return best

    if args.val_at_start and step == 0:
        # The starting weights' figures, the mark the run must beat (only on a fresh start).
        best = validate_and_log(model, val, robust, typing, 0, best)
    augmentations = {name: getattr(args, name) for name in AUGMENTATIONS}
    last_save, ema, t0, audio_s = time.time(), None, time.time(), 0.0
    while step < args.steps:
        rng = np.random.default_rng((args.seed, step))
        noisy, clean, cutoff, _, _ = mixing.batch(rng, corpus, args.batch,
                                                    int(args.segment_seconds * F.RATE_HZ),
                                                    **augmentations)
        xs, cs = F.stft(torch.from_numpy(noisy)), F.stft(torch.from_numpy(clean))
        enh, _ = model(xs)
        mask = bin_mask(torch.from_numpy(cutoff))
        loss = masked_loss(enh, cs, mask)
        if args.si_sdr_weight:
            loss = loss + args.si_sdr_weight * si_sdr_loss(enh, cs, mask)
        if args.pause_weight:
            loss = loss + args.pause_weight * pause_loss(enh, xs, cs)
        if args.level_weight:
            loss = loss + args.level_weight * level_loss(enh, cs, mask, args.level_rise)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        sched.step()
        step += 1
        if step in args.keep_steps:
            save(os.path.join(args.run, f"step{step}.pt"),
                 {"model": model.state_dict(), "step": step, "args": vars(args)})
        audio_s += noisy.size / F.RATE_HZ
        ema = loss.item() if ema is None else 0.98 * ema + 0.02 * loss.item()
        if step % 50 == 0:
            rate = audio_s / (time.time() - t0)
            print(f"step {step} loss {ema:.4f} lr {sched.get_last_lr()[0]:.2e} "
                  f"{rate:.1f} s audio/s", flush=True)
        if step % args.val_every == 0:
            best = validate_and_log(model, val, robust, typing, step, best)
            checkpoint()
            last_save = time.time()
        elif time.time() - last_save > args.checkpoint_minutes * 60:
            checkpoint()
            last_save = time.time()
    checkpoint()
    return 0


if __name__ == "__main__":
    sys.exit(main())
